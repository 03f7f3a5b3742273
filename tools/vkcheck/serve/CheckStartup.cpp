/*
 * Turns the members of a request into an open check environment, and that environment into the
 * checker and the read masks that models are checked with. start closes the environment held
 * before and opens another; reconfigure keeps it open and only exchanges its session. Both end in
 * prepareChecks, which points checking_ at the current session and checker. reconfigure uses
 * environment_ without testing it, so it needs a successful start first.
 */
#include "CheckStartup.hpp"

#include <string>
#include <utility>

#include "Server.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::serve {

namespace {

/// A part of the checks' start-up that failed, as the error of the member of `options` that named it.
[[noreturn]] void refuse(const Params& options, const EnvironmentError& error) {
    switch (error.stage()) {
    case EnvironmentError::Stage::Catalogs:
        options.failMember("catalogs", error.what());
    case EnvironmentError::Stage::Configuration:
        options.failMember("configuration", error.what());
    case EnvironmentError::Stage::Bundle:
        break;
    }
    // The bundle is named by the request member `plugin`, so its failure is reported under that
    // name.
    options.failure().fail(kxframework::memberPath(options.path(), "plugin"), error.what(), rpc::kRequestFailed);
}

}  // namespace

CheckStartup::~CheckStartup() { checker_.reset(); }

// An absent member and an explicit null both give `otherwise`: start passes the server's default,
// reconfigure the type now in force.
std::int32_t CheckStartup::configurationTypeOf(const Params& options, std::int32_t otherwise) const {
    const auto type = options.find("configurationType");
    return !type || type->isNull() ? otherwise : int32(*type);
}

// An object is taken as the configuration itself, a non-empty text as a file name; anything that
// reads as empty text falls back to the default.
ConfigurationSource CheckStartup::configurationOf(const Params& options) const {
    const auto given = options.find("configuration");
    if (given && given->is(kxframework::JsonKind::object)) return {"the inline configuration", given->json().dump()};
    std::string file = optionalText(options, "configuration");
    if (!file.empty()) return {std::move(file), std::nullopt};
    const ConfigurationSource& otherwise = defaults_.environment.configuration;
    if (otherwise.name.empty() && !otherwise.text)
        options.failMember("configuration", "no configuration file or inline configuration given");
    return otherwise;
}

void CheckStartup::start(const Params& options) {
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
    // The checker goes first because it was built over the session of the environment reset next.
    checker_.reset();
    environment_.reset();
    try {
        // When the constructor throws, the optional stays empty and started() answers false.
        environment_.emplace(opening);
    } catch (const EnvironmentError& error) {
        refuse(options, error);
    }
    prepareChecks();
}

std::unique_ptr<kxhost::CheckSession> CheckStartup::reconfigure(const Params& options) {
    const std::int32_t type = configurationTypeOf(options, environment_->configurationType());
    std::unique_ptr<kxhost::CheckSession> replaced;
    try {
        // On a throw prepareChecks is not reached, so checker_ and checking_ stay as they were.
        replaced = environment_->reconfigure(configurationOf(options), type);
    } catch (const EnvironmentError& error) {
        refuse(options, error);
    }
    // Destroys the checker made over the old session while `replaced` still keeps that session
    // alive.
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
    // Filled in the order of session.leaves(): entry i belongs to leaf i.
    checking_.leafReads.clear();
    for (const kxhost::LeafCheck& leaf : session.leaves()) {
        QueryMask reads = environment_->stated().readsOf(leaf.registered->getCheckId());
        if (!configuration->scopeExclusions(leaf.check->getCheckId()).empty()) reads |= kScopeReads;
        checking_.leafReads.push_back(reads);
    }
}

}  // namespace vkcheck::serve
