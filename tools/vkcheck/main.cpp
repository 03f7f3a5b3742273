// vkcheck: loads the guideline-check bundle, walks models with its checks
// and reports the violations.
//
// Exit status: 0 no violation, 1 at least one violation, 2 an error in the
// command line or in a model, configuration, catalog, baseline or bundle, or
// a report that could not be written (--help lists them too). Output lost to a
// closed pipe is an error too: status 2 when SIGPIPE is ignored, else the
// signal's default.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Baseline.hpp"
#include "CheckEnvironment.hpp"
#include "Defaults.hpp"
#include "Docs.hpp"
#include "Merge.hpp"
#include "Progress.hpp"
#include "Report.hpp"
#include "ReportFile.hpp"
#include "Rules.hpp"
#include "Safeguards.hpp"
#include "Selection.hpp"
#include "Shard.hpp"
#include "StepTimes.hpp"
#include "Terminal.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"
#include "lsp/LanguageServer.hpp"
#include "serve/Server.hpp"
#include "serve/Watch.hpp"
#include "kxhost/ModelBatch.hpp"
#include "kxhost/Parallel.hpp"
#include "text/Text.hpp"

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
    std::string color = "auto";
    bool statistics = false;
    std::string docBaseUrl;  // where the docs folder is published; empty: nowhere
    std::string explain;  // a check or rule whose doc to show
    std::string output;  // empty: standard output
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::string baseline;
    std::string writeBaseline;
    bool strict = false;
    bool verbose = false;
    bool listChecks = false;
    bool watch = false;
    unsigned jobs = 0;  // 0: the cores available
    bool quiet = false;
    bool timings = false;
    std::optional<std::string> shard;  // given, even empty: an empty one is refused, not "all files"
    std::size_t maxRequestBytes = vkcheck::serve::FrameParser::kDefaultMaxBody;  // serve
    std::vector<std::string> models;
};

/// A failure that ends the run with status 2; the message says what and where.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Messages name files and blocks of the user's models: shown escaped, as in the reports.
void warn(const std::string& message) { std::cerr << "vkcheck: warning: " << vkcheck::escapeControls(message) << '\n'; }

/// What the checks are opened with: the paths resolved for the options.
vkcheck::EnvironmentOptions environmentOptions(const Options& options, const vkcheck::RunnerPaths& paths) {
    vkcheck::EnvironmentOptions opening;
    opening.catalogs = paths.catalogs;
    opening.locale = options.locale;
    opening.configuration.name = paths.configuration;
    opening.configurationType = options.configurationType;
    opening.root = paths.root;
    opening.bundle = paths.bundle;
    return opening;
}

/// Reads every model, several at a time; one that cannot be read becomes an
/// error entry of its own. The messages come in the order of the files.
std::vector<vkcheck::ModelReport> readModels(const std::vector<std::string>& files, unsigned jobs,
                                             vkcheck::Progress& progress) {
    std::vector<kxhost::LoadedModel> loaded = kxhost::loadModelFiles(files, jobs, &progress.modelsLoaded());
    std::vector<vkcheck::ModelReport> reports(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        reports[i].file = files[i];
        reports[i].model = std::move(loaded[i].model);
        reports[i].loadError = std::move(loaded[i].error);
    }
    for (const auto& report : reports)
        if (!report.loadError.empty()) progress.message("vkcheck: " + vkcheck::escapeControls(report.loadError));
    return reports;
}

/// One run over the models named on the command line, in named steps: the
/// state one step leaves for the next is kept here, destroyed in the reverse
/// order (the checks before the bundle that holds their code).
class Runner {
public:
    explicit Runner(const Options& options) : options(options) {}

    /// The status the run ends with.
    int run() {
        if (const auto done = stepTimes.time("start-up", [&] { return startUp(); })) return *done;
        stepTimes.time("load", [&] { load(); });
        stepTimes.time("walk", [&] { walk(); });
        stepTimes.time("report", [&] { report(); });
        if (options.timings) std::cerr << stepTimes.line() << '\n';
        if (options.watch) return watch();
        return status();
    }

private:
    /// Catalogs, locale, configuration, root, bundle and its checks, the
    /// session; --list-checks and --explain end the run here with their status.
    std::optional<int> startUp() {
        vkcheck::requireOutputIsNoModel("-o", options.output, options.models);
        vkcheck::requireOutputIsNoModel("--write-baseline", options.writeBaseline, options.models);
        // Opened first: a target that is refused is told before the models are read and walked.
        output.emplace(options.output);
        if (!options.writeBaseline.empty()) baselineOutput.emplace(options.writeBaseline);

        const vkcheck::RunnerPaths paths =
            vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle, {}});

        vkcheck::EnvironmentOptions opening = environmentOptions(options, paths);
        opening.strict = options.strict;
        opening.complain = [](const std::string& problem, bool error) {
            if (error)
                std::cerr << "vkcheck: error: " << vkcheck::escapeControls(problem) << '\n';
            else
                warn(problem);
        };
        environment.emplace(opening);
        configurationFile = paths.configuration;
        registrations = &environment->registrations();
        session = &environment->session();

        selection.emplace(options.select, options.ignore, vkcheck::collectRules(environment->stated(), *registrations, {}), session->leaves());
        if (selection->active())
            session->retainLeaves([&](const kxhost::LeafCheck& leaf) { return selection->keepsLeaf(leaf); });

        if (options.listChecks) {
            for (const auto& failure : session->setupErrors())
                warn("check " + failure.checkId + " could not be prepared: " + failure.message);
            vkcheck::writeCheckList(output->stream(), *registrations, *session,
                                    vkcheck::collectRules(environment->stated(), *registrations, session->leaves()),
                                    options.format == "json");
            output->commit();
            return kClean;
        }
        if (!options.explain.empty()) {
            const auto rules = vkcheck::collectRules(environment->stated(), *registrations, session->leaves());
            const auto doc = vkcheck::explain(options.explain, rules);
            if (!doc) {
                std::string known;
                for (const auto& guideline : vkcheck::documentedGuidelines()) known += (known.empty() ? "" : ", ") + guideline;
                throw RunError("--explain " + options.explain + ": no check or rule of that name has a doc (documented: " +
                               known + "; a rule's result ID such as jc_0201_a shows its section)");
            }
            output->stream() << *doc;
            output->commit();
            return kClean;
        }

        if (!options.baseline.empty()) baseline = vkcheck::Baseline::load(options.baseline);
        return std::nullopt;
    }

    /// Reads the models (this run's share of them with --shard).
    void load() {
        std::vector<std::string> files = options.models;
        if (options.shard) {
            const vkcheck::Shard shard = vkcheck::parseShard(*options.shard);
            files = vkcheck::shareOf(files, shard);
            runReport.share = vkcheck::ShareRecord{shard.index, shard.count, files};
        }
        progress.emplace(!options.quiet && vkcheck::Progress::stderrIsTerminal(), files.size());
        runReport.models = readModels(files, options.jobs, *progress);
    }

    /// Walks the models that were read and keeps the findings of the selected rules.
    void walk() {
        std::vector<const kxhost::Model*> loaded;
        std::size_t blocks = 0;
        for (auto& report : runReport.models) {
            if (!report.model) {
                runReport.failed = true;
                continue;
            }
            loaded.push_back(report.model.get());
            blocks += report.model->blockCount();
        }
        progress->walking(blocks);
        std::vector<kxhost::WalkResult> results = session->walk(loaded, {options.jobs, &progress->blocksWalked()});
        progress->stop();
        auto nextResult = results.begin();
        for (auto& report : runReport.models) {
            if (!report.model) continue;
            report.result = std::move(*nextResult++);
            auto& violations = report.result.violations;
            if (selection->active()) {
                violations.erase(std::remove_if(violations.begin(), violations.end(),
                                                [&](const kxhost::Violation& violation) {
                                                    const auto& detail = *violation.result;
                                                    return !selection->keepsResult(
                                                        detail.checkId(),
                                                        violation.leaf ? violation.leaf->check->subCheckId : "",
                                                        detail.resultId());
                                                }),
                                 violations.end());
            }
            report.errors = session->setupErrors();
            report.errors.insert(report.errors.end(), report.result.errors.begin(), report.result.errors.end());
        }

        runReport.rules = vkcheck::collectRules(environment->stated(), *registrations, session->leaves());
        for (auto& rule : runReport.rules)
            rule.driven = rule.driven && selection->keepsResult(rule.checkId, rule.subCheckId, rule.resultId);
        for (const auto& report : runReport.models) vkcheck::addRulesOfViolations(runReport.rules, report.result.violations);
    }

    /// The baseline written or applied, then the report, committed to its target.
    void report() {
        if (baselineOutput) {
            baselineOutput->stream() << vkcheck::baselineText(runReport.models);
            baselineOutput->commit();
        }
        if (baseline) {
            runReport.baseline = true;
            runReport.suppressed = baseline->apply(runReport.models);
            if (options.verbose)
                for (const auto& entry : baseline->stale())
                    std::cerr << "vkcheck: baseline " << vkcheck::escapeControls(options.baseline)
                              << ": stale entry: model \"" << vkcheck::escapeControls(entry.model) << "\", block \""
                              << vkcheck::escapeControls(entry.block) << "\", result "
                              << vkcheck::escapeControls(entry.resultId) << '\n';
        }

        runReport.configuration = configurationFile;
        runReport.configurationType = options.configurationType;
        runReport.statistics = options.statistics;
        runReport.docBaseUrl = options.docBaseUrl;
        runReport.jobs = options.jobs;
        runReport.color = options.format == "text" &&
                          vkcheck::useColor(vkcheck::colorModeOf(options.color), options.output.empty());
        // Streamed to its target as it is written: no second copy of the report in memory.
        vkcheck::makeReportWriter(options.format)->write(output->stream(), runReport);
        output->commit();
    }

    /// --watch: the models checked again whenever they change.
    int watch() {
        std::cout << std::flush;
        return vkcheck::serve::watchModels(
            options.models, *session,
            [&](const kxhost::Violation& violation) {
                return selection->keepsResult(violation.result->checkId(),
                                              violation.leaf ? violation.leaf->check->subCheckId : "",
                                              violation.result->resultId());
            },
            std::cout, std::cerr);
    }

    int status() const {
        if (runReport.failed) return kError;
        return vkcheck::totalsOf(runReport.models).violations > 0 ? kViolations : kClean;
    }

    const Options& options;
    vkcheck::StepTimes stepTimes;
    std::optional<vkcheck::ReportOutput> output;
    std::optional<vkcheck::ReportOutput> baselineOutput;
    std::string configurationFile;
    std::optional<vkcheck::CheckEnvironment> environment;  // the checks' code lives in its bundle
    const std::vector<edittimecheck::CheckManager::Registration>* registrations = nullptr;
    kxhost::CheckSession* session = nullptr;
    std::optional<vkcheck::RuleSelection> selection;
    std::optional<vkcheck::Baseline> baseline;
    vkcheck::RunReport runReport;
    std::optional<vkcheck::Progress> progress;
};

/// The status to end with. Text on standard output or error that could not be
/// all written (a pipe whose reader is gone, a full device) fails the run:
/// whoever reads it has not got everything.
int ending(int status) {
    std::cout.flush();
    const bool outLost = std::fflush(stdout) != 0 || std::ferror(stdout) || !std::cout;
    const bool errLost = std::fflush(stderr) != 0 || std::ferror(stderr) || !std::cerr;
    if (outLost) std::fputs("vkcheck: standard output: cannot write: part of the output was lost\n", stderr);
    return outLost || errLost ? kError : status;
}

/// A run of the checks and its end. Once the report is committed nothing is
/// left but freeing the models and findings piece by piece, on one thread,
/// memory that was allocated on many: the process ends at once instead, its
/// output flushed. Builds that look for leaks (KX_FREE_AT_EXIT, the sanitizer
/// builds) free it all; --watch goes on after the report.
int runChecks(const Options& options) {
    Runner runner(options);
    const int status = runner.run();
#ifndef KX_FREE_AT_EXIT
    if (!options.watch) std::_Exit(ending(status));
#endif
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    CLI::App app{"Checks block-diagram models against the ORVIK and PLENAR modeling guidelines.", "vkcheck"};
    app.set_version_flag("--version", "vkcheck " KX_VERSION
                         "\nguideline checks for block-diagram models (ORVIK and PLENAR)"
                         "\nframework: " KX_FRAMEWORK_NAME ", loaded by the kxframework runtime");
    app.footer("Exit status:\n"
               "  0  no violation\n"
               "  1  at least one violation\n"
               "  2  an error: in the command line, a model, the configuration, a catalog, a baseline or the\n"
               "     bundle, or a report that could not be written\n"
               "\nExamples:\n"
               "  vkcheck --config examples/demo/config.json examples/demo/model.json\n"
               "  vkcheck --format html -o report.html --statistics model_a.json model_b.json\n"
               "\nvkcheck merge [-o FILE] REPORT... joins the JSON or SARIF reports of the shares of a run (--shard).\n"
               "\nDocs: 'vkcheck --explain jc_0201' (or a rule: jc_0201_a) shows a check's doc; the docs are in " +
               vkcheck::resolvePaths({}).docs + "/checks, the options and formats in README.md and docs/formats.md.");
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
    single(app.add_option("--color", options.color,
                          "Colour the text report: auto (on a terminal, unless NO_COLOR is set; CLICOLOR_FORCE "
                          "forces it), always or never"))
        ->check(CLI::IsMember({"auto", "always", "never"}))
        ->capture_default_str();
    app.add_flag("--statistics", options.statistics,
                 "Add a table of violations per rule (result ID, guideline, count, share) to the text or JSON report");
    single(app.add_option("--doc-base-url", options.docBaseUrl,
                          "URL where the docs folder is published: SARIF helpUri links are made absolute with it"))
        ->check([](const std::string& url) {
            const auto scheme = url.find("://");
            const bool named = scheme != std::string::npos && scheme > 0 &&
                               url.find_first_not_of("abcdefghijklmnopqrstuvwxyz+-.") >= scheme;
            return named && url.size() > scheme + 3 ? std::string() : "not an absolute URL (scheme://…): " + url;
        });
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
                              "List the registered checks with their titles and rules, marking the rules the configuration switches off");
    auto* explain = single(app.add_option("--explain", options.explain,
                                          "Show the doc of a check or rule: a check ID, guideline ID (jc_0201) or "
                                          "result ID (jc_0201_a)"));
    single(app.add_option("-j,--jobs", options.jobs,
                          "Threads that load and walk the models (default: the cores available to vkcheck); the "
                          "report is the same whatever the number"))
        ->check(CLI::Range(1u, 4096u));
    app.add_flag("-q,--quiet", options.quiet, "Show no progress line on a terminal");
    app.add_flag("--timings", options.timings,
                 "After the report, print the wall time of each step (start-up, load, walk, report) on standard error");
    single(app.add_option("--shard", options.shard,
                          "Check only the K-th of N shares of the model files (K/N); vkcheck merge joins the "
                          "shares' reports"));
    auto* models = app.add_option("MODEL", options.models, "Model files to check");
    list->excludes(models);
    app.add_flag("--watch", options.watch,
                 "After the report, check the models again whenever they change and print what changed");
    auto* serve = app.add_subcommand("serve", "Serve edit-time checking over JSON-RPC on standard input and output "
                                              "(docs/serve.md); the options above are the defaults of initialize");
    single(serve->add_option("--max-request-bytes", options.maxRequestBytes,
                             "Longest request body to read; a longer one is skipped and refused (default " +
                                 std::to_string(options.maxRequestBytes) + ")"))
        ->check(CLI::Range(std::size_t{1}, vkcheck::serve::FrameParser::kMaxDeclaredBody));
    single(serve->add_option("-j,--jobs", options.jobs,
                             "Threads that load and check a model being opened (default: the cores available)"))
        ->check(CLI::Range(1u, 4096u));

    auto* lsp = app.add_subcommand("lsp", "Serve the language server protocol on standard input and output, showing "
                                          "findings while model files are edited (docs/editors.md); the options "
                                          "above are the defaults of initialize");

    explain->excludes(models);
    explain->excludes(list);

    // A subcommand of its own options, apart from a model file named like it.
    if (argc > 1 && std::string(argv[1]) == "merge") return vkcheck::mergeMain(argc - 1, argv + 1);

    try {
        app.parse(argc, argv);
        if (options.shard) vkcheck::parseShard(*options.shard);
        if (!options.listChecks && !*serve && !*lsp && options.explain.empty() && options.models.empty()) throw CLI::RequiredError("MODEL");
        if (options.statistics && options.format != "text" && options.format != "json" && options.format != "html")
            throw CLI::ValidationError("--statistics", "applies to the text and json formats (html always has it), not to " +
                                                           options.format);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return ending(app.exit(error));  // --help, --version
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << "\nRun 'vkcheck --help' for the options.\n";
        return ending(kError);
    } catch (const std::invalid_argument& error) {
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << "\nRun 'vkcheck --help' for the options.\n";
        return ending(kError);
    }

    try {
        if (*serve || *lsp) {
            const vkcheck::RunnerPaths paths =
                vkcheck::resolvePaths({options.catalogs, options.configuration, options.root, options.bundle, {}});
            vkcheck::serve::ServerDefaults defaults;
            defaults.environment = environmentOptions(options, paths);
            defaults.docs = paths.docs;
            defaults.maxRequestBytes = options.maxRequestBytes;
            defaults.jobs = options.jobs;
            if (*lsp) return vkcheck::lsp::lspStdio({defaults, options.docBaseUrl});
            return vkcheck::serve::serveStdio(defaults);
        }
        return ending(runChecks(options));
    } catch (const std::exception& error) {
        std::cerr << "vkcheck: " << vkcheck::escapeControls(error.what()) << '\n';
        return ending(kError);
    }
}
