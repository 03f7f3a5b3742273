#pragma once

// The checks' scope exclusions, prepared ahead of the checks.

#include "hostapi/Export.hpp"

namespace kxhost {

/// Builds the scope exclusions of every check ID in every configuration the
/// store holds, on up to `jobs` threads (0: every core). The checks then find
/// their sets built when they read their scope settings, instead of building
/// them one after the other; a configuration of 10^4 excluded paths on each
/// of several checks is indexed in a fraction of the time.
KXHOST_API void prepareScopeExclusions(unsigned jobs);

}  // namespace kxhost
