#pragma once

// Everything a test that drives checks through the real runtime needs:
// models, configurations, one-block check runs, diagnostics read back and
// the runtime's parts put in place for a test.

#include "support/Checks.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Models.hpp"
#include "support/Overrides.hpp"
