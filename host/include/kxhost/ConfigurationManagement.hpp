#pragma once

// The runtime's own operations on the host's configuration manager: a plug-in
// only asks it; the configuration loader, the runner and the tests fill,
// empty and replace it.

#include <memory>

#include "hostapi/Export.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace kxhost {

/// Puts another configuration manager in place (tests); returns the one it replaces.
KXHOST_API std::shared_ptr<vkcheck::config::ConfigurationManager> replaceConfigurationManager(
    std::shared_ptr<vkcheck::config::ConfigurationManager> manager);
/// Sets the configuration of a type; a null one stands for an empty configuration.
KXHOST_API void setConfiguration(
    vkcheck::config::CONFIGTYPE type, std::shared_ptr<vkcheck::config::Configuration> configuration,
    vkcheck::config::ConfigurationManager& manager = vkcheck::config::ConfigurationManager::getInstance(false));
/// Drops every configuration.
KXHOST_API void clearConfigurations(
    vkcheck::config::ConfigurationManager& manager = vkcheck::config::ConfigurationManager::getInstance(false));

}  // namespace kxhost
