/*
 * Opens what the checks need and builds a session over them: catalogs, locale, configuration,
 * installation root, then the bundle, whose on-demand service registers the checks. Configurations
 * and registrations sit in process-wide managers, so the order of these steps matters and old
 * contents are cleared first. Most steps run through a wrapper that turns a failure into an
 * EnvironmentError naming its stage. A later reconfiguration replaces the configuration and the
 * session but keeps the bundle and its registrations, and puts the old configuration back if it
 * fails.
 */
#include "CheckEnvironment.hpp"

#include <exception>
#include <new>
#include <utility>

#include "DA/OnDemandService.hpp"
#include "Safeguards.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Managers.hpp"
#include "kxhost/ScopeExclusions.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck {

namespace {

using Stage = EnvironmentError::Stage;

/// Runs one step of the opening; a failure becomes an EnvironmentError of
/// `stage`, its message after `prefix`, with the step's exception nested.
template <class Step>
auto during(Stage stage, Step&& step, const std::string& prefix = {}) -> decltype(step()) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the stage, so it passes unchanged; this clause
        // must precede the one for std::exception, its base.
        throw;
    } catch (const EnvironmentError&) {
        // Already carries its own stage and message; wrapping it again would put the outer stage
        // and prefix over them.
        throw;
    } catch (const std::exception& error) {
        std::throw_with_nested(EnvironmentError(stage, prefix + error.what()));
    }
}

vkcheck::config::CONFIGTYPE configType(std::int32_t type) { return static_cast<vkcheck::config::CONFIGTYPE>(type); }

/// Reads the configuration into the configuration manager and builds its
/// scope exclusions on up to `jobs` threads; answers the members the loader ignored.
std::vector<std::string> readConfiguration(const ConfigurationSource& source, unsigned jobs) {
    // With text present, the name only accompanies it into the parser; otherwise the name is the
    // file to load.
    std::vector<std::string> unknown = source.text ? kxhost::parseConfiguration(*source.text, source.name)
                                                   : kxhost::loadConfigurationFile(source.name);
    // Must follow the reading, since the exclusions are built from the configurations just stored.
    kxhost::prepareScopeExclusions(jobs);
    return unknown;
}

/// The configurations held now, to put back when a new one cannot be read.
using ConfigurationSnapshot =
    std::vector<std::pair<vkcheck::config::CONFIGTYPE, std::shared_ptr<vkcheck::config::Configuration>>>;

// The shared pointers keep the held configurations alive after the manager is cleared.
ConfigurationSnapshot snapshotConfigurations() {
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    ConfigurationSnapshot snapshot;
    for (const auto type : manager.configurationTypes()) {
        const auto code = configType(type);
        snapshot.emplace_back(code, manager.getConfiguration(code));
    }
    return snapshot;
}

// Clearing first removes types that only the failed configuration brought in, which setting the
// old ones again would not overwrite.
void restoreConfigurations(const ConfigurationSnapshot& snapshot) {
    kxhost::clearConfigurations();
    for (const auto& [type, configuration] : snapshot) kxhost::setConfiguration(type, configuration);
}

/// Tells each problem; under --strict they end the opening.
void complain(const std::vector<std::string>& problems, const EnvironmentOptions& options) {
    // The callback is optional; without it a strict opening still fails, with just the count in
    // its message. All problems in the list are told before the throw.
    if (options.complain)
        for (const auto& problem : problems) options.complain(problem, options.strict);
    if (options.strict && !problems.empty())
        throw EnvironmentError(Stage::Configuration, "--strict: " + std::to_string(problems.size()) +
                                                         " configuration problem" + (problems.size() == 1 ? "" : "s"));
}

/// Runs the bundle's on-demand operation, which registers its checks.
void trigger(const kxframework::Bundle& bundle, const std::string& file) {
    // Looks the service up by interface type, so a bundle that does not offer it is reported by
    // that interface's name.
    const auto service = bundle.getService<DA::OnDemandService>();
    if (!service)
        throw EnvironmentError(Stage::Bundle, "bundle " + file + ": offers no " +
                                                  us_service_interface_iid<DA::OnDemandService>() + " service");
    during(Stage::Bundle, [&] { service->runOnDemand(); }, "bundle " + file + ": registering its checks failed: ");
}

}  // namespace

// Fills in the paths of a fixed layout below the resources folder; the bundle's path is given
// separately, and the other options keep their defaults.
EnvironmentOptions EnvironmentOptions::shipped(const std::string& resources, std::string bundle) {
    EnvironmentOptions options;
    options.catalogs = resources + "/catalogs";
    options.configuration.name = resources + "/config/default.json";
    options.root = resources + "/root";
    options.bundle = std::move(bundle);
    return options;
}

// Drops registrations left in the process-wide manager, so that they do not mix with those of the
// bundle installed next.
CheckEnvironment::RegisteredChecks::RegisteredChecks() { kxhost::clearRegistrations(); }

// Registrations refer to code in the bundle, so they are not left behind in the manager.
CheckEnvironment::RegisteredChecks::~RegisteredChecks() { kxhost::clearRegistrations(); }

CheckEnvironment::CheckEnvironment(const EnvironmentOptions& options)
    : configurationType_(options.configurationType), jobs_(options.jobs) {
    // Catalogs and configuration come first: check constructors read them.
    during(Stage::Catalogs, [&] {
        kxhost::CatalogStore::instance().loadDirectory(options.catalogs);
        requireLocaleCatalogs(options.catalogs, options.locale);
    });
    // Changes process-wide state, hence only after the catalog step has succeeded.
    fl::i18n::KxLocale::setGlobal(options.locale);
    const ConfigurationSource& configuration = options.configuration;
    // The ignored members are kept for later, so that they are told together with the unused check
    // IDs, which can be known only after registration.
    const std::vector<std::string> unknownMembers = during(Stage::Configuration, [&] {
        kxhost::clearConfigurations();
        return readConfiguration(configuration, jobs_);
    });

    // Set before the bundle is triggered, because registration depends on the package folder below
    // this root.
    kxhost::setInstallationRoot(options.root);

    // The explicit return type keeps this a reference to the installed bundle; a deduced one would
    // be a copy.
    const kxframework::Bundle& bundle =
        during(Stage::Bundle, [&]() -> kxframework::Bundle& { return runtime_.install(options.bundle); });
    stated_ = during(Stage::Bundle, [&] { return BundleRules::of(bundle); });
    trigger(bundle, options.bundle);
    // A run with no check would report a clean model and pass a pipeline.
    if (registrations().empty())
        throw EnvironmentError(Stage::Bundle,
                               "bundle " + options.bundle +
                                   " registered no check (is the guideline package folder "
                                   "toolbox/vkcheck/styleguide/+vkcheck/+orvik missing below the root " +
                                   options.root + "?)");
    complain(unusedCheckIds(configuration.name, registrations()), options);
    complain(unknownConfigurationMembers(configuration.name, unknownMembers), options);

    // The type is checked before the session is built for it, so a bad one is reported as a
    // configuration failure.
    during(Stage::Configuration, [&] { requireConfigurationType(configuration.name, configType(configurationType_)); });
    session_ = std::make_unique<kxhost::CheckSession>(registrations(), configType(configurationType_));
}

CheckEnvironment::~CheckEnvironment() = default;

const std::vector<edittimecheck::CheckManager::Registration>& CheckEnvironment::registrations() const {
    return edittimecheck::CheckManager::getInstance().registrations();
}

// Uses the leaves of the current session, so the answer can change after a reconfiguration.
std::vector<Rule> CheckEnvironment::rules() const {
    return collectRules(stated_, registrations(), session_->leaves());
}

// Switches to another configuration and type, and hands the previous session to the caller, who
// decides when it is destroyed. If anything throws, the session and type in force are untouched
// and the held configurations are put back.
std::unique_ptr<kxhost::CheckSession> CheckEnvironment::reconfigure(const ConfigurationSource& configuration,
                                                                    std::int32_t type) {
    // Taken before the clearing below, which would leave nothing to restore.
    const ConfigurationSnapshot held = snapshotConfigurations();
    std::unique_ptr<kxhost::CheckSession> prepared;
    try {
        during(Stage::Configuration, [&] {
            kxhost::clearConfigurations();
            readConfiguration(configuration, jobs_);
            requireConfigurationType(configuration.name, configType(type));
        });
        // Built beside the current session, which stays in place until this has succeeded.
        prepared = std::make_unique<kxhost::CheckSession>(registrations(), configType(type));
    } catch (...) {
        // Catches everything, including memory exhaustion, since the shared configurations have
        // already been replaced by then.
        restoreConfigurations(held);
        throw;
    }
    // Reached only when all that can fail is done, so type and session change together; after the
    // swap, the local pointer holds the former session.
    configurationType_ = type;
    session_.swap(prepared);
    return prepared;
}

}  // namespace vkcheck
