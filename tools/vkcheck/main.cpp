// vkcheck: loads the guideline-check bundle, walks models with its checks
// and reports the violations.
//
// Exit status: 0 no violation, 1 at least one violation, 2 an error in the
// command line or in a model, configuration, catalog, baseline or bundle, or
// a report that could not be written.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Baseline.hpp"
#include "DA/OnDemandService.hpp"
#include "Defaults.hpp"
#include "Report.hpp"
#include "ReportFile.hpp"
#include "Rules.hpp"
#include "Safeguards.hpp"
#include "Selection.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Model.hpp"
#include "serve/Server.hpp"
#include "serve/Watch.hpp"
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
    std::string output;  // empty: standard output
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::string baseline;
    std::string writeBaseline;
    bool strict = false;
    bool verbose = false;
    bool listChecks = false;
    bool watch = false;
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

/// Warnings, or under --strict errors that end the run.
void complain(const std::vector<std::string>& problems, bool strict) {
    for (const auto& problem : problems) {
        if (strict)
            std::cerr << "vkcheck: error: " << problem << '\n';
        else
            warn(problem);
    }
    if (strict && !problems.empty())
        throw RunError("--strict: " + std::to_string(problems.size()) + " configuration problem" +
                       (problems.size() == 1 ? "" : "s"));
}

/// Reads every model; one that cannot be read becomes an error entry of its own.
std::vector<vkcheck::ModelReport> readModels(const std::vector<std::string>& files) {
    std::vector<vkcheck::ModelReport> reports;
    for (const auto& file : files) {
        vkcheck::ModelReport report;
        report.file = file;
        try {
            report.model = kxhost::loadModelFile(file);
        } catch (const std::exception& error) {
            report.loadError = error.what();
            std::cerr << "vkcheck: " << report.loadError << '\n';
        }
        reports.push_back(std::move(report));
    }
    return reports;
}

int run(const Options& options) {
    const vkcheck::RunnerPaths paths =
        vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle});

    // Catalogs and configuration come first: check constructors read them.
    kxhost::CatalogStore::instance().loadDirectory(paths.catalogs);
    vkcheck::requireLocaleCatalogs(paths.catalogs, options.locale);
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
    // A run with no check would report a clean model and pass a pipeline.
    if (registrations.empty())
        throw RunError("bundle " + bundleFile + " registered no check (is the guideline package folder "
                       "toolbox/vkcheck/styleguide/+vkcheck/+orvik missing below the root " + paths.root + "?)");
    complain(vkcheck::unusedCheckIds(configurationFile, registrations), options.strict);
    complain(vkcheck::unknownConfigurationMembers(configurationFile), options.strict);

    const auto type = static_cast<vkcheck::config::CONFIGTYPE>(options.configurationType);
    vkcheck::requireConfigurationType(configurationFile, type);
    kxhost::CheckSession session(registrations, type);

    const vkcheck::RuleSelection selection(options.select, options.ignore,
                                           vkcheck::collectRules(registrations, {}), session.leaves());
    if (selection.active()) session.retainLeaves([&](const kxhost::LeafCheck& leaf) { return selection.keepsLeaf(leaf); });

    std::ostringstream text;
    if (options.listChecks) {
        for (const auto& failure : session.setupErrors())
            warn("check " + failure.checkId + " could not be prepared: " + failure.message);
        vkcheck::writeCheckList(text, registrations, session, options.format == "json");
        vkcheck::writeOutput(options.output, text.str());
        return kClean;
    }

    std::optional<vkcheck::Baseline> baseline;
    if (!options.baseline.empty()) baseline = vkcheck::Baseline::load(options.baseline);

    vkcheck::RunReport run;
    run.models = readModels(options.models);
    for (auto& report : run.models) {
        if (!report.model) {
            run.failed = true;
            continue;
        }
        report.result = session.walk(*report.model);
        auto& violations = report.result.violations;
        if (selection.active()) {
            violations.erase(std::remove_if(violations.begin(), violations.end(),
                                            [&](const kxhost::Violation& violation) {
                                                const auto& detail = *violation.result;
                                                return !selection.keepsResult(
                                                    detail.checkId(),
                                                    violation.leaf ? violation.leaf->check->subCheckId : "",
                                                    detail.resultId());
                                            }),
                             violations.end());
        }
        report.errors = session.setupErrors();
        report.errors.insert(report.errors.end(), report.result.errors.begin(), report.result.errors.end());
    }

    run.rules = vkcheck::collectRules(registrations, session.leaves());
    for (auto& rule : run.rules)
        rule.driven = rule.driven && selection.keepsResult(rule.checkId, rule.subCheckId, rule.resultId);
    for (const auto& report : run.models)
        for (const auto& violation : report.result.violations) vkcheck::addRuleOfViolation(run.rules, violation);

    if (!options.writeBaseline.empty())
        vkcheck::writeOutput(options.writeBaseline, vkcheck::baselineText(run.models));
    if (baseline) {
        run.baseline = true;
        run.suppressed = baseline->apply(run.models);
        if (options.verbose)
            for (const auto& entry : baseline->stale())
                std::cerr << "vkcheck: baseline " << options.baseline << ": stale entry: model \"" << entry.model
                          << "\", block \"" << entry.block << "\", result " << entry.resultId << '\n';
    }

    vkcheck::makeReportWriter(options.format)->write(text, run);
    vkcheck::writeOutput(options.output, text.str());
    if (options.watch) {
        std::cout << std::flush;
        return vkcheck::serve::watchModels(
            options.models, session,
            [&](const kxhost::Violation& violation) {
                return selection.keepsResult(violation.result->checkId(),
                                             violation.leaf ? violation.leaf->check->subCheckId : "",
                                             violation.result->resultId());
            },
            std::cout, std::cerr);
    }
    if (run.failed) return kError;
    return vkcheck::totalsOf(run.models).violations > 0 ? kViolations : kClean;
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
        ->check(CLI::IsMember(vkcheck::reportFormats()))
        ->capture_default_str();
    single(app.add_option("-o,--output", options.output,
                          "Write the report to this file (complete or not at all) instead of standard output"));
    app.add_option("--select", options.select,
                   "Drive only these rules: check IDs, guideline IDs (jc_0081) or result IDs (jc_0201_e)")
        ->delimiter(',')
        ->allow_extra_args(false);  // a model file after it is no rule
    app.add_option("--ignore", options.ignore, "Leave these rules out (the same names as --select)")
        ->delimiter(',')
        ->allow_extra_args(false);
    single(app.add_option("--baseline", options.baseline, "Report only the violations this baseline file lacks"))
        ->check(CLI::ExistingFile);
    single(app.add_option("--write-baseline", options.writeBaseline, "Record the violations of this run in a baseline file"));
    app.add_flag("--strict", options.strict,
                 "Make unused check IDs and unknown members of the configuration errors");
    app.add_flag("--verbose", options.verbose, "Also list the baseline entries that no longer match");
    auto* list = app.add_flag("--list-checks", options.listChecks,
                              "List the registered checks and the sub-checks the configuration enables");
    auto* models = app.add_option("MODEL", options.models, "Model files to check");
    list->excludes(models);
    app.add_flag("--watch", options.watch,
                 "After the report, check the models again whenever they change and print what changed");
    auto* serve = app.add_subcommand("serve", "Serve edit-time checking over JSON-RPC on standard input and output "
                                              "(docs/serve.md); the options above are the defaults of initialize");

    try {
        app.parse(argc, argv);
        if (!options.listChecks && !*serve && options.models.empty()) throw CLI::RequiredError("MODEL");
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
        std::cerr << "vkcheck: " << error.what() << "\nRun 'vkcheck --help' for the options.\n";
        return kError;
    }

    try {
        if (*serve) {
            const vkcheck::RunnerPaths paths =
                vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle});
            return vkcheck::serve::serveStdio({paths.catalogs, paths.configuration, paths.root, paths.bundle,
                                               options.locale, options.configurationType});
        }
        return run(options);
    } catch (const std::exception& error) {
        std::cerr << "vkcheck: " << error.what() << '\n';
        return kError;
    }
}
