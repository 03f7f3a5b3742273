#pragma once

/// Registers every check of the registration table with the host's check
/// manager, provided the guideline package folder is installed below the
/// installation root.
void registerChecks();
