#pragma once

// The runtime's own operations on the host's check and configuration
// managers: a plug-in only asks them; the runner and the tests fill, empty
// and replace them. Those on the configuration manager are declared with it
// in ConfigurationManagement.hpp, which the configuration loader uses too.

#include <memory>

#include "edittimecheck/CheckManager.hpp"
#include "hostapi/Export.hpp"
#include "kxhost/ConfigurationManagement.hpp"

namespace kxhost {

/// Puts another check manager in place (tests); returns the one it replaces.
KXHOST_API std::shared_ptr<edittimecheck::CheckManager> replaceCheckManager(
    std::shared_ptr<edittimecheck::CheckManager> manager);
/// Drops every registration.
KXHOST_API void clearRegistrations(edittimecheck::CheckManager& manager = edittimecheck::CheckManager::getInstance());

}  // namespace kxhost
