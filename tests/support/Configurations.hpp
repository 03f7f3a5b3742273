#pragma once

// Configurations for tests: texts built with the JSON library, and the
// runtime's configuration store set for one test's lifetime.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/Managers.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace kxtest {

/// Input parameters by position: p0, p1, … with the given values, the
/// positions not named left empty.
inline nlohmann::json positionalParameters(const std::map<int, std::vector<std::string>>& values, int count) {
    nlohmann::json parameters = nlohmann::json::array();
    for (int position = 0; position < count; ++position) {
        const auto found = values.find(position);
        parameters.push_back({{"name", "p" + std::to_string(position)},
                              {"value", found == values.end() ? std::vector<std::string>{} : found->second}});
    }
    return parameters;
}

/// A configuration of type 0 (or `type`) holding one check's settings.
inline std::string configurationOf(const std::string& checkId, nlohmann::json inputParameters,
                                   std::vector<std::string> excluded = {}, int type = 0) {
    nlohmann::json settings = {{"inputParameters", std::move(inputParameters)}};
    if (!excluded.empty()) settings["scope"] = {{"exclude", std::move(excluded)}};
    return nlohmann::json{{"configurations", {{std::to_string(type), {{checkId, std::move(settings)}}}}}}.dump();
}

/// Empties the configuration store now and again at the end of the scope.
class ScopedEmptyConfiguration {
public:
    ScopedEmptyConfiguration() { kxhost::clearConfigurations(); }
    ~ScopedEmptyConfiguration() { kxhost::clearConfigurations(); }
    ScopedEmptyConfiguration(const ScopedEmptyConfiguration&) = delete;
    ScopedEmptyConfiguration& operator=(const ScopedEmptyConfiguration&) = delete;
};

/// Installs a configuration from JSON text for the test's lifetime.
class ScopedConfiguration : private ScopedEmptyConfiguration {
public:
    explicit ScopedConfiguration(std::string_view json) { kxhost::parseConfiguration(json, "test-config.json"); }
};

/// Puts a configuration object of type 0 in place for the test's lifetime.
class ScopedConfigurationObject : private ScopedEmptyConfiguration {
public:
    explicit ScopedConfigurationObject(std::shared_ptr<vkcheck::config::Configuration> configuration) {
        kxhost::setConfiguration(vkcheck::config::CONFIGTYPE{0}, std::move(configuration));
    }
};

/// A fresh configuration manager (or the one given) for the test's lifetime.
class ScopedConfigurationManager {
public:
    explicit ScopedConfigurationManager(std::shared_ptr<vkcheck::config::ConfigurationManager> manager =
                                            std::make_shared<vkcheck::config::ConfigurationManager>())
        : previous_(kxhost::replaceConfigurationManager(std::move(manager))) {}
    ~ScopedConfigurationManager() { kxhost::replaceConfigurationManager(previous_); }
    ScopedConfigurationManager(const ScopedConfigurationManager&) = delete;
    ScopedConfigurationManager& operator=(const ScopedConfigurationManager&) = delete;

private:
    std::shared_ptr<vkcheck::config::ConfigurationManager> previous_;
};

}  // namespace kxtest
