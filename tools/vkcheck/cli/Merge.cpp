// vkcheck merge: the reports of the shares of a run joined into one, written
// by the run's own report writers.

#include "Merge.hpp"

#include <CLI/CLI.hpp>

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "MergeInput.hpp"
#include "ReportFile.hpp"
#include "Shard.hpp"
#include "report/Escape.hpp"
#include "report/JsonReport.hpp"
#include "report/Report.hpp"
#include "report/SarifReport.hpp"

namespace vkcheck {

namespace {

using Json = JsonStream::Json;

enum class Format { json, sarif };

/// One report given to merge, checked to be one share of a run of this vkcheck.
struct Share {
    std::string file;
    Format format = Format::json;
    Json document;
    ShareRecord record;            // 1/1 when the report records none
    std::string recordPath;        // where the record stands; empty when there is none
    bool filesKnown = false;       // record.files lists the files the share covered
};

ReportValue rootOf(Share& share) { return reportRoot(share.file, share.document); }

/// runs[0] of a SARIF log, which vkcheck writes with exactly one run.
ReportValue sarifRun(const ReportValue& root) {
    const ReportValue runs = root.member("runs");
    if (runs.size() != 1) runs.fail("expected a list of one run, as vkcheck writes it");
    return runs.element(0);
}

/// `maker` (the JSON report's tool, the SARIF driver) must be this vkcheck:
/// another tool's or version's report is not the report of this run.
void requireThisTool(const ReportValue& maker) {
    const ReportValue name = maker.member("name");
    if (name.text() != kToolName)
        name.fail("the report is of \"" + name.text() + "\", not of " + kToolName);
    const ReportValue version = maker.member("version");
    if (version.text() != toolVersion())
        version.fail("the report is of " + std::string(kToolName) + " " + version.text() + ", this is " +
                     kToolName + " " + toolVersion() + ": merge reports of the version that merges them");
}

std::optional<ReportValue> shareRecordOf(Share& share) {
    const ReportValue root = rootOf(share);
    if (share.format == Format::json) return root.find("share");
    const auto properties = sarifRun(root).find("properties");
    return properties ? properties->find("share") : std::nullopt;
}

void readShareRecord(Share& share) {
    const auto found = shareRecordOf(share);
    if (!found) return;
    const ReportValue index = found->member("index"), count = found->member("count"), files = found->member("files");
    share.record.index = index.count();
    share.record.count = count.count();
    if (share.record.count == 0) count.fail("expected a number of shares, 1 or more");
    if (share.record.index == 0 || share.record.index > share.record.count)
        index.fail("expected a share between 1 and " + std::to_string(share.record.count));
    for (std::size_t i = 0; i < files.size(); ++i) share.record.files.push_back(files.element(i).text());
    share.recordPath = found->path();
    share.filesKnown = true;
}

Share readShare(const std::string& file) {
    Share share{file, Format::json, readReportFile(file), {}, {}, false};
    const ReportValue root = rootOf(share);
    const bool object = share.document.is_object();
    if (object && share.document.contains("runs")) {
        share.format = Format::sarif;
        if (root.member("version").text() != "2.1.0") root.member("version").fail("expected \"2.1.0\"");
        requireThisTool(sarifRun(root).member("tool").member("driver"));
    } else if (object && share.document.contains("models")) {
        requireThisTool(root.member("tool"));
    } else {
        root.fail("neither a JSON nor a SARIF report of vkcheck");
    }
    readShareRecord(share);
    if (!share.filesKnown && share.format == Format::json) {  // a run without --shard: 1/1 of its models
        const ReportValue models = root.member("models");
        for (std::size_t i = 0; i < models.size(); ++i)
            share.record.files.push_back(models.element(i).member("file").text());
        share.filesKnown = true;
    }
    return share;
}

std::string shareName(const ShareRecord& record) {
    return std::to_string(record.index) + "/" + std::to_string(record.count);
}

/// The `position`-th (0-based) of `given` reports must be share position+1 of `given`.
void requirePlace(const Share& share, std::size_t position, std::size_t given) {
    const ShareRecord& record = share.record;
    if (record.count == given && record.index == position + 1) return;
    std::string what = share.recordPath.empty() ? "records no share (a run without --shard, 1/1)"
                                                : "is share " + shareName(record);
    what += ", given as report " + std::to_string(position + 1) + " of " + std::to_string(given) +
            ": give the reports of shares 1/N to N/N of one run, each once, in order";
    if (share.recordPath.empty()) throw std::runtime_error(share.file + ": " + what);
    const char* member = record.count != given ? ".count: " : ".index: ";
    throw std::runtime_error(share.file + ": " + share.recordPath + member + what);
}

std::string fileCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

/// The files of the shares, one after the other, must cut into the shares as
/// --shard cuts a run's files: else they come from runs over other files.
void requireFilesFit(std::vector<Share>& shares) {
    std::vector<std::string> all;
    for (const Share& share : shares) {
        if (!share.filesKnown) return;
        all.insert(all.end(), share.record.files.begin(), share.record.files.end());
    }
    for (Share& share : shares) {
        const auto expected = shareOf(all, Shard{share.record.index, share.record.count});
        if (expected.size() == share.record.files.size()) continue;
        const std::string what = fileCount(share.record.files.size()) + ", but share " + shareName(share.record) +
                                 " of the " + fileCount(all.size()) + " of all shares has " + std::to_string(expected.size()) +
                                 ": the shares come from runs over other files";
        if (share.recordPath.empty()) rootOf(share).member("models").fail(what);
        shareRecordOf(share)->member("files").fail(what);
    }
}

/// Every share must have been made with the options of the first: an option
/// that one share has and another lacks makes no one run's report.
void requireSameOption(const ReportValue& where, bool has, bool firstHas, const std::string& firstFile,
                       const char* option) {
    if (has == firstHas) return;
    where.fail(std::string(has ? "made with " : "made without ") + option + ", but " + firstFile +
               (firstHas ? " with it" : " without it") + ": the shares of one run have the same options");
}

/// What a share's summary says must be what its models hold.
void requireSummary(const ReportValue& summary, const char* key, std::size_t counted) {
    const ReportValue value = summary.member(key);
    if (value.count() != counted)
        value.fail(std::to_string(value.count()) + ", but the models hold " + std::to_string(counted));
}

/// The models of the shares written one share after the other, each checked,
/// its handles where one run over all files puts them.
class JsonModels {
public:
    explicit JsonModels(JsonStream& out) : out_(out) {}

    /// Writes the models of one share, which covered `files`; answers their totals.
    Totals add(const ReportValue& models, const std::vector<std::string>& files) {
        if (models.size() != files.size())
            models.fail(std::to_string(models.size()) + " models, but the share covered " + fileCount(files.size()));
        Totals totals;
        double shareFirst = 1;
        for (std::size_t i = 0; i < models.size(); ++i) {
            const ReportValue model = models.element(i);
            const ReportValue file = model.member("file");
            if (file.text() != files[i])
                file.fail("\"" + file.text() + "\", but the share covered \"" + files[i] + "\" there");
            const ReportValue name = model.member("name");
            if (name.isNull())
                failed_ = true;  // a model the share could not read
            else
                name.text();  // or a text
            const double blocks = static_cast<double>(model.member("blocks").count());
            const ReportValue violations = model.member("violations");
            for (std::size_t j = 0; j < violations.size(); ++j) {
                const ReportValue violation = violations.element(j);
                counter_.add(violation.member("resultId").text(), violation.member("checkId").text());
                // A run numbers the blocks of its models one after the other from 1, in
                // the order of the files; a share's handles start at 1 too. A handle of
                // the model's own blocks moves to where one run over all files puts it.
                const ReportValue handle = violation.member("handle");
                const double value = handle.number();
                if (value >= shareFirst && value < shareFirst + blocks) handle.json() = value - shareFirst + runFirst_;
            }
            shareFirst += blocks;
            runFirst_ += blocks;
            ++totals.models;
            totals.blocks += static_cast<std::size_t>(blocks);
            totals.violations += violations.size();
            totals.errors += model.member("errors").size();
            out_.value(model.json());
        }
        return totals;
    }

    bool failed() const { return failed_; }
    std::vector<RuleCount> ruleCounts() const { return counter_.counts(); }

private:
    JsonStream& out_;
    RuleCounter counter_;
    double runFirst_ = 1;
    bool failed_ = false;
};

MergedReport mergeJson(std::vector<Share>& shares) {
    std::ostringstream out;
    JsonReportFrame frame(out);
    JsonModels models(frame.models());
    JsonReportEnd end;
    const ReportValue firstRoot = rootOf(shares.front());
    const bool baseline = firstRoot.member("summary").find("suppressed").has_value();
    const bool statistics = firstRoot.find("statistics").has_value();
    for (Share& share : shares) {
        const ReportValue root = rootOf(share);
        const Totals totals = models.add(root.member("models"), share.record.files);
        const ReportValue summary = root.member("summary");
        requireSummary(summary, "models", totals.models);
        requireSummary(summary, "blocks", totals.blocks);
        requireSummary(summary, "violations", totals.violations);
        requireSummary(summary, "errors", totals.errors);
        const auto suppressed = summary.find("suppressed");
        requireSameOption(summary, suppressed.has_value(), baseline, shares.front().file, "--baseline");
        if (suppressed) end.suppressed = end.suppressed.value_or(0) + suppressed->count();
        const auto shareStatistics = root.find("statistics");
        requireSameOption(shareStatistics ? *shareStatistics : root, shareStatistics.has_value(), statistics,
                          shares.front().file, "--statistics");
        if (shareStatistics) shareStatistics->size();  // a list
        end.totals.models += totals.models;
        end.totals.blocks += totals.blocks;
        end.totals.violations += totals.violations;
        end.totals.errors += totals.errors;
        share.document = Json();  // written: its memory goes
    }
    if (statistics) end.statistics = models.ruleCounts();
    frame.finish(end);
    return MergedReport{out.str(), models.failed(), end.totals.violations > 0};
}

/// The SARIF driver's rules of all shares: those of the first, then each rule
/// first met in a later share (one its results alone made), in share order, as
/// one run lists them. Answers each rule ID's index.
std::unordered_map<std::string, std::size_t> joinRules(std::vector<Share>& shares, Json& joined) {
    std::unordered_map<std::string, std::size_t> indexOf;
    for (Share& share : shares) {
        const ReportValue rules = sarifRun(rootOf(share)).member("tool").member("driver").member("rules");
        const bool first = &share == &shares.front();
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const ReportValue rule = rules.element(i);
            const std::string& id = rule.member("id").text();
            if (!first && indexOf.count(id)) continue;
            indexOf[id] = joined.size();  // a repeated ID: its last rule, as the run's writer finds it
            joined.push_back(std::move(rule.json()));
        }
    }
    return indexOf;
}

MergedReport mergeSarif(std::vector<Share>& shares) {
    SarifRunParts parts;
    const auto ruleIndex = joinRules(shares, parts.rules);
    const ReportValue firstRun = sarifRun(rootOf(shares.front()));
    const ReportValue bases = firstRun.member("originalUriBaseIds");
    parts.workingFolder = bases.member("WORKINGDIR").member("uri").text();
    if (const auto docs = bases.find("VKCHECK_DOCS")) {
        if (const auto uri = docs->find("uri")) parts.docBase = uri->text();
    }
    const bool baseline = [&] {
        const auto properties = firstRun.find("properties");
        return properties && properties->find("suppressedByBaseline");
    }();
    std::size_t suppressed = 0;
    for (Share& share : shares) {
        const ReportValue run = sarifRun(rootOf(share));
        const ReportValue invocations = run.member("invocations");
        if (invocations.size() != 1) invocations.fail("expected a list of one invocation, as vkcheck writes it");
        const ReportValue invocation = invocations.element(0);
        parts.successful = invocation.member("executionSuccessful").flag() && parts.successful;
        const ReportValue notifications = invocation.member("toolExecutionNotifications");
        for (std::size_t i = 0; i < notifications.size(); ++i)
            parts.notifications.push_back(std::move(notifications.element(i).json()));
        const auto properties = run.find("properties");
        const auto count = properties ? properties->find("suppressedByBaseline") : std::nullopt;
        requireSameOption(properties ? *properties : run, count.has_value(), baseline, shares.front().file,
                          "--baseline");
        if (count) suppressed += count->count();
    }
    if (baseline) parts.suppressed = suppressed;

    const bool failed = !parts.successful;
    std::ostringstream out;
    SarifLogFrame frame(out, std::move(parts));
    bool results = false;
    for (Share& share : shares) {
        const ReportValue list = sarifRun(rootOf(share)).member("results");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const ReportValue result = list.element(i);
            const ReportValue id = result.member("ruleId");
            const auto index = ruleIndex.find(id.text());
            if (index == ruleIndex.end()) id.fail("\"" + id.text() + "\" is the ID of no rule of any share's driver");
            if (const auto given = result.find("ruleIndex")) {
                given->count();  // a non-negative integer
                given->json() = index->second;  // the index into the joined rules
            }
            frame.results().value(result.json());
            results = true;
        }
        share.document = Json();
    }
    frame.finish();
    return MergedReport{out.str(), failed, results};
}

}  // namespace

MergedReport mergeReports(const std::vector<std::string>& files) {
    if (files.empty()) throw std::runtime_error("no report to merge");
    std::vector<Share> shares;
    for (const auto& file : files) {
        shares.push_back(readShare(file));
        if (shares.back().format != shares.front().format)
            throw std::runtime_error(file + ": is of another format than " + shares.front().file);
    }
    for (std::size_t i = 0; i < shares.size(); ++i) requirePlace(shares[i], i, shares.size());
    requireFilesFit(shares);
    return shares.front().format == Format::json ? mergeJson(shares) : mergeSarif(shares);
}

int mergeMain(int argc, char** argv) {
    std::vector<std::string> files;
    std::string output;
    CLI::App app{"Joins the JSON or SARIF reports of the shares of a run (--shard K/N), given in share order, into "
                 "the report of one run over all the files.",
                 "vkcheck merge"};
    app.add_option("-o,--output", output, "Write the report to this file instead of standard output")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Each report is checked as it is read, for a message that names it as every other does.
    app.add_option("REPORT", files, "Reports of the shares, in share order")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        std::cerr << "vkcheck merge: " << escapeControls(error.what())
                  << "\nRun 'vkcheck merge --help' for the options.\n";
        return 2;
    }
    try {
        const MergedReport merged = mergeReports(files);
        writeOutput(output, merged.text);
        return merged.failed ? 2 : merged.violations ? 1 : 0;
    } catch (const std::exception& error) {
        std::cerr << "vkcheck merge: " << escapeControls(error.what()) << '\n';
        return 2;
    }
}

}  // namespace vkcheck
