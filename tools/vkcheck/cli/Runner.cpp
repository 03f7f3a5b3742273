#include "Runner.hpp"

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
#include "Progress.hpp"
#include "ReportFile.hpp"
#include "Selection.hpp"
#include "Shard.hpp"
#include "StepTimes.hpp"
#include "environment/Safeguards.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ModelBatch.hpp"
#include "kxhost/Parallel.hpp"
#include "report/CheckList.hpp"
#include "report/Docs.hpp"
#include "report/Escape.hpp"
#include "report/Report.hpp"
#include "report/ReportFormats.hpp"
#include "report/Rules.hpp"
#include "report/Terminal.hpp"
#include "serve/Watch.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

/// A failure that ends the run with status 2; the message says what and where.
struct RunError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Messages name files and blocks of the user's models: shown escaped, as in the reports.
void warn(const std::string& message) { std::cerr << "vkcheck: warning: " << vkcheck::escapeControls(message) << '\n'; }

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
        opening.jobs = options.jobs;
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
        runReport.color = vkcheck::findReportFormat(options.format)->color &&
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

}  // namespace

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

}  // namespace vkcheck
