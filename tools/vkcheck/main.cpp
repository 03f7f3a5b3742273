// vkcheck: loads the guideline-check bundle, walks models with its checks
// and reports the violations.
//
// Exit status: 0 no violation, 1 at least one violation, 2 an error in the
// command line or in a model, configuration, catalog or bundle.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "DA/OnDemandService.hpp"
#include "Defaults.hpp"
#include "Report.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

constexpr int kClean = 0;
constexpr int kViolations = 1;
constexpr int kError = 2;

struct Options {
    std::string configuration;
    std::int32_t configurationType = 0;
    std::string root;
    std::string bundle;
    std::string catalogs;
    std::string locale = "en";
    std::string format = "text";
    bool listChecks = false;
    std::vector<std::string> models;
};

/// A failure that ends the run with status 2; the message says what and where.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void warn(const std::string& message) { std::cerr << "vkcheck: warning: " << message << '\n'; }

/// The check objects' code lives in the bundle: they must be gone before the
/// bundle is uninstalled.
struct RegisteredChecksReset {
    ~RegisteredChecksReset() { edittimecheck::CheckManager::getInstance().clear(); }
};

void warnAboutUnusedCheckIds(const std::string& configurationFile,
                             const std::vector<edittimecheck::CheckManager::Registration>& registrations) {
    std::set<std::string> used;
    for (const auto& registration : registrations) used.insert(registration.check->getCheckId());
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    for (const auto type : manager.configurationTypes()) {
        const auto configuration = manager.getConfiguration(type);
        if (!configuration) continue;
        for (const auto& checkId : configuration->checkIds())
            if (!used.count(checkId))
                warn(configurationFile + ": configuration type " + std::to_string(type) + " names check ID \"" +
                     checkId + "\", which no registered check uses");
    }
}

int run(const Options& options) {
    const vkcheck::RunnerPaths paths =
        vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle});

    // Catalogs and configuration come first: check constructors read them.
    kxhost::CatalogStore::instance().loadDirectory(paths.catalogs);
    fl::i18n::KxLocale::setGlobal(options.locale);

    const std::string& configurationFile = paths.configuration;
    kxhost::loadConfigurationFile(configurationFile);

    kxhost::setInstallationRoot(paths.root);

    const std::string& bundleFile = paths.bundle;
    kxframework::BundleRuntime runtime;
    kxframework::Bundle& bundle = runtime.install(bundleFile);
    RegisteredChecksReset resetChecks;  // before the runtime closes the bundle

    auto& checkManager = edittimecheck::CheckManager::getInstance();
    checkManager.clear();
    {
        const auto service = bundle.getService<DA::OnDemandService>();
        if (!service)
            throw RunError("bundle " + bundleFile + ": offers no " + us_service_interface_iid<DA::OnDemandService>() +
                           " service");
        try {
            service->runOnDemand();
        } catch (const std::exception& error) {
            throw RunError("bundle " + bundleFile + ": registering its checks failed: " + error.what());
        }
    }
    const auto& registrations = checkManager.registrations();
    if (registrations.empty())
        warn("bundle " + bundleFile + " registered no check (is the guideline package folder "
             "toolbox/vkcheck/styleguide/+vkcheck/+orvik missing below the root " + paths.root + "?)");
    warnAboutUnusedCheckIds(configurationFile, registrations);

    const auto type = static_cast<vkcheck::config::CONFIGTYPE>(options.configurationType);
    const kxhost::CheckSession session(registrations, type);

    if (options.listChecks) {
        for (const auto& failure : session.setupErrors())
            warn("check " + failure.checkId + " could not be prepared: " + failure.message);
        vkcheck::writeCheckList(std::cout, registrations, session, options.format == "json");
        return kClean;
    }

    // Every model is read before anything is reported, so a bad model leaves
    // no half-written report behind.
    std::vector<vkcheck::ModelReport> reports;
    for (const auto& file : options.models) {
        vkcheck::ModelReport report;
        report.file = file;
        report.model = kxhost::loadModelFile(file);
        reports.push_back(std::move(report));
    }
    for (auto& report : reports) {
        report.result = session.walk(*report.model);
        report.errors = session.setupErrors();
        report.errors.insert(report.errors.end(), report.result.errors.begin(), report.result.errors.end());
    }

    if (options.format == "json")
        vkcheck::writeJsonReport(std::cout, reports);
    else
        vkcheck::writeTextReport(std::cout, reports);
    std::cout.flush();
    return vkcheck::totalsOf(reports).violations > 0 ? kViolations : kClean;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Checks block-diagram models against the ORVIK and PLENAR modeling guidelines.", "vkcheck"};
    app.set_version_flag("--version", "vkcheck " KX_VERSION);
    // A repeated option takes its last value, as in most command lines.
    auto single = [](CLI::Option* option) { return option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast); };
    single(app.add_option("--config", options.configuration, "Configuration file (default: the shipped default.json)"))
        ->check(CLI::ExistingFile);
    single(app.add_option("--config-type", options.configurationType, "Configuration type to check with"))
        ->capture_default_str();
    single(app.add_option("--root", options.root,
                          "Installation root holding the guideline package (default: $VKCHECK_ROOT, else the shipped "
                          "root)"))
        ->check(CLI::ExistingDirectory);
    single(app.add_option("--plugin", options.bundle, "Bundle library to load (default: the built or installed plug-in)"))
        ->check(CLI::ExistingFile);
    single(app.add_option("--catalogs", options.catalogs, "Message catalog folder (default: the shipped catalogs)"))
        ->check(CLI::ExistingDirectory);
    single(app.add_option("--locale", options.locale, "Locale of the messages"))->capture_default_str();
    single(app.add_option("--format", options.format, "Report format"))
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    auto* list = app.add_flag("--list-checks", options.listChecks,
                              "List the registered checks and the sub-checks the configuration enables");
    auto* models = app.add_option("MODEL", options.models, "Model files to check");
    list->excludes(models);

    try {
        app.parse(argc, argv);
        if (!options.listChecks && options.models.empty()) throw CLI::RequiredError("MODEL");
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        std::cerr << "vkcheck: " << error.what() << "\nRun 'vkcheck --help' for the options.\n";
        return kError;
    }

    try {
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "vkcheck: " << error.what() << '\n';
        return kError;
    }
}
