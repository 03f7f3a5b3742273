/*
 * Gives the host write access to the configuration manager: replacing the process's instance,
 * setting the configuration of one type, or dropping them all. The free functions pass through
 * RuntimeAccess, a struct nested in the manager and so able to reach its private members.
 */
#include "kxhost/ConfigurationManagement.hpp"

#include "core/ReplaceableInstance_p.hpp"

struct vkcheck::config::ConfigurationManager::RuntimeAccess {
    static void set(ConfigurationManager& manager, CONFIGTYPE type, std::shared_ptr<Configuration> configuration) {
        // A null configuration is stored as an empty one, so entries set here are never null.
        if (!configuration) configuration = std::make_shared<Configuration>();
        manager.configurations_[static_cast<std::int32_t>(type)] = std::move(configuration);
    }
    static void clear(ConfigurationManager& manager) noexcept { manager.configurations_.clear(); }
};

namespace kxhost {

using vkcheck::config::ConfigurationManager;

std::shared_ptr<ConfigurationManager> replaceConfigurationManager(std::shared_ptr<ConfigurationManager> manager) {
    return detail::ReplaceableInstance<ConfigurationManager>::replace(std::move(manager));
}

void setConfiguration(vkcheck::config::CONFIGTYPE type, std::shared_ptr<vkcheck::config::Configuration> configuration,
                      ConfigurationManager& manager) {
    ConfigurationManager::RuntimeAccess::set(manager, type, std::move(configuration));
}

void clearConfigurations(ConfigurationManager& manager) { ConfigurationManager::RuntimeAccess::clear(manager); }

}  // namespace kxhost
