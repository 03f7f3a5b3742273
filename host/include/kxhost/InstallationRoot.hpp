#pragma once

// The installation root that svCorvexRoot answers. The runtime has no default
// of its own: the runner decides where the root is and tells it here.

#include <string>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Sets the root that svCorvexRoot answers; an empty text unsets it.
KXHOST_API void setInstallationRoot(const std::string& root);

}  // namespace kxhost
