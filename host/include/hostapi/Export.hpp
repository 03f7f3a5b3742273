#pragma once

// Symbols of the host runtime are visible to the plug-in and the runner.
#define KXHOST_API __attribute__((visibility("default")))
