// vkcheck merge: the reports of the shares of a run joined into one.

#include "Merge.hpp"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ReportFile.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

enum class Format { json, sarif };

// Merging consumes a Report: both merge paths move parts out of `document`, while `file` stays
// intact for error messages.
struct Report {
    std::string file;
    Format format;
    Json document;
};

[[noreturn]] void fail(const std::string& file, const std::string& what) {
    throw std::runtime_error(file + ": " + what);
}

// The format is told from the shape of the document, not from the file name. Only the outermost
// members are looked at here; the lists further down are checked by arrayAt when the merge reaches
// them.
Report readReport(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, "cannot open the report");
    std::ostringstream text;
    text << in.rdbuf();
    Report report{file, Format::json, {}};
    try {
        report.document = Json::parse(text.str());
    } catch (const Json::parse_error& error) {
        fail(file, "not a JSON document (at byte " + std::to_string(error.byte) + ")");
    }
    // Through a const reference operator[] must not be given a missing key, so each lookup below
    // comes after the test that the member is there.
    const Json& d = report.document;
    const bool json = d.is_object() && d.contains("models") && d["models"].is_array() && d.contains("summary") &&
                      d["summary"].is_object();
    const bool sarif = d.is_object() && d.contains("runs") && d["runs"].is_array() && d["runs"].size() == 1 &&
                       d["runs"][0].is_object() && d.value("version", "") == "2.1.0";
    if (!json && !sarif) fail(file, "neither a JSON nor a SARIF report of vkcheck");
    // A document that fits both shapes is taken as JSON.
    report.format = json ? Format::json : Format::sarif;
    return report;
}

// Anything but a non-negative integer counts as 0: a missing key, a negative number, a fraction or
// a string. find() also gives end() when `object` is no object, so a malformed model adds nothing
// to a sum instead of throwing.
std::size_t count(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_number_unsigned() ? it->get<std::size_t>() : 0;
}

/// Member `key` of `object` as an array, naming the file when it is not one.
Json& arrayAt(Json& object, const char* key, const std::string& file, const char* where) {
    // The contains test has to come first, because operator[] on a non-const object would insert a
    // null member under a missing key.
    if (!object.is_object() || !object.contains(key) || !object[key].is_array())
        fail(file, std::string(where) + " has no array \"" + key + "\"");
    return object[key];
}

/// A run numbers the blocks of its models one after the other from 1, in
/// the order of the files; a share's handles start at 1 too. Each model's
/// handles move to where one run over all files puts them.
void rebaseHandles(Json& model, double shareFirst, double runFirst) {
    const double blocks = static_cast<double>(count(model, "blocks"));
    // Equal starts mean that no handle would move, as for the models of the first report.
    if (!model.contains("violations") || !model["violations"].is_array() || shareFirst == runFirst) return;
    for (Json& violation : model["violations"]) {
        if (!violation.is_object() || !violation.contains("handle") || !violation["handle"].is_number()) continue;
        const double handle = violation["handle"].get<double>();
        // Only handles of the model's own blocks move, from shareFirst up to but not including
        // shareFirst + blocks. With 7 blocks, shareFirst 1 and runFirst 16, handle 3 becomes 3 - 1
        // + 16 = 18, while 0 and 8 stay as they are.
        if (handle >= shareFirst && handle < shareFirst + blocks) violation["handle"] = handle - shareFirst + runFirst;
    }
}

// Models are appended in the order of the reports, which is why the reports must come in share
// order. The totals are sums of the shares' own summaries and are not counted again from the
// models. `runFirst` runs on over all reports, while `shareFirst` starts at 1 in each.
MergedReport mergeJson(std::vector<Report>& reports) {
    Json models = Json::array();
    std::size_t blocks = 0, violations = 0, errors = 0, suppressed = 0, modelCount = 0;
    bool baseline = false, failed = false;
    double runFirst = 1;
    for (Report& report : reports) {
        double shareFirst = 1;
        for (Json& model : arrayAt(report.document, "models", report.file, "the report")) {
            // JsonReport writes a null name for a model whose file could not be read; here that
            // alone marks the merged report as failed.
            if (model.is_object() && model.contains("name") && model["name"].is_null()) failed = true;
            // Rebasing needs the starts before this model's blocks are added. Both counts must
            // also be taken before the move below, which leaves `model` null, so that it would
            // count as 0 blocks and shift later handles too little.
            rebaseHandles(model, shareFirst, runFirst);
            shareFirst += static_cast<double>(count(model, "blocks"));
            runFirst += static_cast<double>(count(model, "blocks"));
            models.push_back(std::move(model));
        }
        const Json& summary = report.document["summary"];
        modelCount += count(summary, "models");
        blocks += count(summary, "blocks");
        violations += count(summary, "violations");
        errors += count(summary, "errors");
        // The presence of the key, not its value, says that a baseline was applied: a share that
        // suppressed nothing still has it with 0, and the merged summary then shows it too.
        if (summary.contains("suppressed")) {
            baseline = true;
            suppressed += count(summary, "suppressed");
        }
    }
    Json document;
    document["models"] = std::move(models);
    document["summary"] =
        Json{{"models", modelCount}, {"blocks", blocks}, {"violations", violations}, {"errors", errors}};
    if (baseline) document["summary"]["suppressed"] = suppressed;
    return MergedReport{document.dump(2, ' ', false, Json::error_handler_t::replace) + '\n', failed, violations > 0};
}

// The first log becomes the merged one and the others are appended to it, so whatever is not
// joined below, such as the log's version, is taken from the first share.
MergedReport mergeSarif(std::vector<Report>& reports) {
    Json log = std::move(reports.front().document);
    Json& run = log["runs"][0];
    const std::string& firstFile = reports.front().file;
    Json& rules = arrayAt(run["tool"]["driver"], "rules", firstFile, "the tool's driver");
    Json& results = arrayAt(run, "results", firstFile, "the run");
    // at(0) throws for an empty array, where [0] would not be allowed; mergeMain turns the
    // exception into a message and status 2.
    Json& invocation = arrayAt(run, "invocations", firstFile, "the run").at(0);
    Json& notifications = arrayAt(invocation, "toolExecutionNotifications", firstFile, "the invocation");
    bool successful = invocation.value("executionSuccessful", true);
    bool baseline = run.contains("properties") && run["properties"].contains("suppressedByBaseline");
    std::size_t suppressed = baseline ? count(run["properties"], "suppressedByBaseline") : 0;

    // Every share lists the rules of every check; a rule met only in a later
    // share's results comes after, in share order, as in one run.
    auto hasRule = [&rules](const Json& rule) {
        // Rules are matched by `id` alone. When two shares list the same one, the entry of the
        // earlier share stays and the later one is dropped.
        for (const Json& known : rules)
            if (known.value("id", "") == rule.value("id", "")) return true;
        return false;
    };
    for (std::size_t i = 1; i < reports.size(); ++i) {
        Report& report = reports[i];
        Json& other = report.document["runs"][0];
        for (Json& rule : arrayAt(other["tool"]["driver"], "rules", report.file, "the tool's driver"))
            if (!hasRule(rule)) rules.push_back(std::move(rule));
        for (Json& result : arrayAt(other, "results", report.file, "the run")) results.push_back(std::move(result));
        Json& otherInvocation = arrayAt(other, "invocations", report.file, "the run").at(0);
        // A missing executionSuccessful counts as true, so one share that says false is enough to
        // make the merged run unsuccessful.
        successful = successful && otherInvocation.value("executionSuccessful", true);
        for (Json& entry : arrayAt(otherInvocation, "toolExecutionNotifications", report.file, "the invocation"))
            notifications.push_back(std::move(entry));
        if (other.contains("properties") && other["properties"].contains("suppressedByBaseline")) {
            baseline = true;
            suppressed += count(other["properties"], "suppressedByBaseline");
        }
    }
    // Rule indexes point into the joined list.
    for (Json& result : results) {
        if (!result.is_object() || !result.contains("ruleIndex")) continue;
        const std::string id = result.value("ruleId", "");
        // The index is looked up again by ruleId, since a share's own index counts in its own
        // list. If a share lists A, C and the joined list is A, B, C, its result for C goes from
        // index 1 to 2.
        for (std::size_t i = 0; i < rules.size(); ++i)
            if (rules[i].value("id", "") == id) {
                result["ruleIndex"] = i;
                break;
            }
    }
    invocation["executionSuccessful"] = successful;
    if (baseline) run["properties"]["suppressedByBaseline"] = suppressed;
    return MergedReport{log.dump(2, ' ', false, Json::error_handler_t::replace) + '\n', !successful,
                        !results.empty()};
}

}  // namespace

// Every file is read and compared with the first before anything is joined, so an unreadable
// report or a mix of formats ends the merge with no output written.
MergedReport mergeReports(const std::vector<std::string>& files) {
    std::vector<Report> reports;
    for (const auto& file : files) {
        reports.push_back(readReport(file));
        if (reports.back().format != reports.front().format)
            fail(file, "is of another format than " + reports.front().file);
    }
    // front() below needs at least one report. The command line requires one too, but a direct
    // caller may pass an empty list.
    if (reports.empty()) throw std::runtime_error("no report to merge");
    return reports.front().format == Format::json ? mergeJson(reports) : mergeSarif(reports);
}

// Returns 0 without violations, 1 with violations and 2 when a share failed or the merge itself
// could not be done.
int mergeMain(int argc, char** argv) {
    std::vector<std::string> files;
    std::string output;
    CLI::App app{"Joins the JSON or SARIF reports of the shares of a run (--shard K/N), given in share order, into "
                 "the report of one run over all the files.",
                 "vkcheck merge"};
    app.add_option("-o,--output", output, "Write the report to this file instead of standard output")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_option("REPORT", files, "Reports of the shares, in share order")->required()->check(CLI::ExistingFile);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help as a ParseError with exit code 0; exit() prints the help text and
        // returns that code.
        if (error.get_exit_code() == 0) return app.exit(error);
        std::cerr << "vkcheck merge: " << error.what() << "\nRun 'vkcheck merge --help' for the options.\n";
        return 2;
    }
    try {
        const MergedReport merged = mergeReports(files);
        writeOutput(output, merged.text);
        // Failure outranks violations: a run that has both ends with 2.
        return merged.failed ? 2 : merged.violations ? 1 : 0;
    } catch (const std::exception& error) {
        std::cerr << "vkcheck merge: " << error.what() << '\n';
        return 2;
    }
}

}  // namespace vkcheck
