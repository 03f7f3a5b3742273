#include "CheckStartup.hpp"

#include <string>
#include <utility>

#include "Server.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::serve {

namespace {

[[noreturn]] void badParams(const std::string& message) { throw RpcError(rpc::kInvalidParams, message); }

/// A part of the checks' start-up that failed, as the error of the parameter that named it.
[[noreturn]] void refuse(const EnvironmentError& error) {
    switch (error.stage()) {
    case EnvironmentError::Stage::Catalogs:
        badParams(std::string("catalogs: ") + error.what());
    case EnvironmentError::Stage::Configuration:
        badParams(std::string("configuration: ") + error.what());
    case EnvironmentError::Stage::Bundle:
        break;
    }
    throw RpcError(rpc::kRequestFailed, std::string("plugin: ") + error.what());
}

}  // namespace

std::string optionalText(const Json& params, const char* name) {
    const auto it = params.find(name);
    if (it == params.end() || it->is_null()) return {};
    if (!it->is_string()) badParams(std::string(name) + ": expected a text");
    return it->get<std::string>();
}

CheckStartup::~CheckStartup() { checker_.reset(); }

std::int32_t CheckStartup::configurationTypeOf(const Json& options, std::int32_t otherwise) const {
    const auto it = options.find("configurationType");
    return it == options.end() || it->is_null() ? otherwise : int32Param(*it, "configurationType");
}

ConfigurationSource CheckStartup::configurationOf(const Json& options) const {
    const auto it = options.find("configuration");
    if (it != options.end() && it->is_object()) return {"the inline configuration", it->dump()};
    std::string file = optionalText(options, "configuration");
    if (!file.empty()) return {std::move(file), std::nullopt};
    const ConfigurationSource& otherwise = defaults_.environment.configuration;
    if (otherwise.name.empty() && !otherwise.text)
        badParams("configuration: no configuration file or inline configuration given");
    return otherwise;
}

void CheckStartup::start(const Json& options) {
    EnvironmentOptions opening = defaults_.environment;
    const auto given = [&](const char* name, std::string& value) {
        std::string text = optionalText(options, name);
        if (!text.empty()) value = std::move(text);
    };
    given("catalogs", opening.catalogs);
    given("locale", opening.locale);
    given("root", opening.root);
    given("plugin", opening.bundle);
    opening.configurationType = configurationTypeOf(options, opening.configurationType);
    opening.configuration = configurationOf(options);
    checker_.reset();
    environment_.reset();
    try {
        environment_.emplace(opening);
    } catch (const EnvironmentError& error) {
        refuse(error);
    }
    prepareChecks();
}

std::unique_ptr<kxhost::CheckSession> CheckStartup::reconfigure(const Json& options) {
    const std::int32_t type = configurationTypeOf(options, environment_->configurationType());
    std::unique_ptr<kxhost::CheckSession> replaced;
    try {
        replaced = environment_->reconfigure(configurationOf(options), type);
    } catch (const EnvironmentError& error) {
        refuse(error);
    }
    prepareChecks();
    return replaced;
}

void CheckStartup::prepareChecks() {
    const kxhost::CheckSession& session = environment_->session();
    checker_ = std::make_unique<kxhost::BlockChecker>(session);
    const auto configuration = vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(
        static_cast<vkcheck::config::CONFIGTYPE>(environment_->configurationType()));
    checking_.session = &session;
    checking_.checker = checker_.get();
    checking_.leafReads.clear();
    for (const kxhost::LeafCheck& leaf : session.leaves()) {
        QueryMask reads = environment_->stated().readsOf(leaf.registered->getCheckId());
        if (!configuration->scopeExclusions(leaf.check->getCheckId()).empty()) reads |= kScopeReads;
        checking_.leafReads.push_back(reads);
    }
}

}  // namespace vkcheck::serve
