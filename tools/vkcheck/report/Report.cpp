#include "Report.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "GithubReport.hpp"
#include "JsonStream.hpp"
#include "JunitReport.hpp"
#include "HtmlReport.hpp"
#include "ReportChunks.hpp"
#include "SarifReport.hpp"
#include "Terminal.hpp"
#include "Docs.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

/// Appends every part to `text`, as += would one by one.
template <typename... Parts>
void append(std::string& text, const Parts&... parts) {
    (text += ... += parts);
}

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void writeViolation(JsonStream& json, const kxhost::Violation& violation) {
    const auto& result = *violation.result;
    json.beginObject();
    json.key("checkId");
    json.value(result.checkId());
    json.key("resultId");
    json.value(result.resultId());
    json.key("checkAlgoId");
    json.value(narrow(result.checkAlgoId()));
    json.key("block");
    if (violation.block)
        json.value(violation.block->fullPath());
    else
        json.value(nullptr);
    json.key("handle");
    json.value(result.handle());
    json.key("status");
    json.value(result.checkStatus());
    json.key("checkType");
    json.value(violation.checkType);
    json.key("description");
    json.value(narrow(result.description()));
    json.key("statusText");
    json.value(narrow(result.statusText()));
    json.key("recommendedAction");
    json.value(narrow(result.recAction()));
    json.key("location");
    json.value(locationJson(violationLocation(violation)));
    writeDiagnosticAndHelp(json, narrow(violation.diagnosticJSON), violation.help);
    json.endObject();
}

Json errorJson(const kxhost::CheckFailure& failure) {
    return Json{{"checkId", failure.checkId},
                {"subCheckId", failure.subCheckId},
                {"block", failure.block},
                {"message", failure.message}};
}

void writeJson(std::ostream& out, const Json& document) {
    // Texts from checks and files are UTF-8 by contract; a stray byte must
    // not cost the whole report.
    out << terminalSafeJson(document.dump(2, ' ', false, Json::error_handler_t::replace)) << '\n';
}

}  // namespace

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

void writeDiagnosticAndHelp(JsonStream& json, std::string_view diagnostic, const edittimecheck::CheckHelpPtr& help) {
    json.key("diagnostic");
    if (diagnostic.empty())
        json.value(nullptr);
    else
        json.embed(diagnostic);  // our runtime's compact JSON: spliced, not parsed
    json.key("help");
    if (help) {
        json.beginObject();
        json.key("scope");
        json.value(help->getScopeId());
        json.key("title");
        json.value(help->getTitleId());
        json.endObject();
    } else {
        json.value(nullptr);
    }
}

std::string violationPath(const kxhost::Violation& violation, const ModelReport& report) {
    return violation.block ? violation.block->fullPath() : report.model->name();
}

std::optional<kxhost::SourceLocation> violationLocation(const kxhost::Violation& violation) {
    if (!violation.block) return std::nullopt;
    return kxhost::locationOf(*violation.block);
}

Json locationJson(const std::optional<kxhost::SourceLocation>& location) {
    if (!location) return nullptr;
    return Json{{"line", location->line},
                {"column", location->column},
                {"endLine", location->endLine},
                {"endColumn", location->endColumn}};
}

std::string checkLabel(const std::string& checkId, const std::string& subCheckId) {
    return subCheckId.empty() ? checkId : checkId + "/" + subCheckId;
}

std::string violationMessage(const kxhost::Violation& violation) {
    std::string text = narrow(violation.result->description());
    const std::string action = narrow(violation.result->recAction());
    if (!action.empty()) text += (text.empty() ? "" : " ") + action;
    return text;
}

std::string reportedPath(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const fs::path absolute = fs::absolute(file, error).lexically_normal();
    if (!here.empty()) {
        const fs::path relative = absolute.lexically_relative(here);
        if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    }
    return absolute.generic_string();
}

ReportWriter::~ReportWriter() = default;

const std::vector<std::string>& reportFormats() {
    static const std::vector<std::string> formats{"text", "json", "sarif", "junit", "github", "html"};
    return formats;
}

std::unique_ptr<ReportWriter> makeReportWriter(const std::string& format) {
    if (format == "json") return std::make_unique<JsonReport>();
    if (format == "sarif") return std::make_unique<SarifReport>();
    if (format == "junit") return std::make_unique<JunitReport>();
    if (format == "github") return std::make_unique<GithubReport>();
    if (format == "html") return std::make_unique<HtmlReport>();
    return std::make_unique<TextReport>();
}

Totals totalsOf(const std::vector<ModelReport>& reports) {
    Totals totals;
    for (const auto& report : reports) {
        ++totals.models;
        if (!report.loadError.empty()) ++totals.errors;
        totals.blocks += report.result.blocks;
        totals.violations += report.result.violations.size();
        totals.errors += report.errors.size();
    }
    return totals;
}

int RunReport::exitStatus() const {
    if (failed) return 2;
    return totalsOf(models).violations > 0 ? 1 : 0;
}

void RuleCounter::add(const std::string& resultId, const std::string& checkId) {
    auto& entry = byId_[resultId];
    entry.resultId = resultId;
    entry.guideline = guidelineOf(checkId);
    ++entry.count;
}

std::vector<RuleCount> RuleCounter::counts() const {
    std::vector<RuleCount> counts;
    for (const auto& [id, entry] : byId_) counts.push_back(entry);
    std::stable_sort(counts.begin(), counts.end(),
                     [](const RuleCount& a, const RuleCount& b) { return a.count > b.count; });
    return counts;
}

std::vector<RuleCount> ruleCounts(const RunReport& run) {
    RuleCounter counter;
    for (const auto& report : run.models)
        for (const auto& violation : report.result.violations)
            counter.add(violation.result->resultId(), violation.result->checkId());
    return counter.counts();
}

std::string subsystemOf(const kxhost::Violation& violation, const ModelReport& report) {
    if (violation.block && violation.block->parent()) return violation.block->parent()->fullPath();
    return report.model->name();
}

namespace {

std::string percent(std::size_t part, std::size_t whole) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / whole : 0.0);
    return buffer;
}

std::string padded(const std::string& text, std::size_t width, bool right = false) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::string modelSummary(std::size_t blocks, std::size_t violations, std::size_t errors) {
    return plural(blocks, "block") + ": " + plural(violations, "violation") + ", " + plural(errors, "error");
}

void writeStatistics(std::ostream& out, const RunReport& run, const Palette& color) {
    const auto counts = ruleCounts(run);
    const std::size_t total = totalsOf(run.models).violations;
    const std::string head[4] = {"result ID", "guideline", "count", "share"};
    std::size_t width[4] = {head[0].size(), head[1].size(), head[2].size(), head[3].size()};
    std::vector<std::array<std::string, 4>> rows;
    for (const auto& entry : counts) {
        rows.push_back({escapeControls(entry.resultId), escapeControls(entry.guideline), std::to_string(entry.count),
                        percent(entry.count, total)});
        for (std::size_t i = 0; i < 4; ++i) width[i] = std::max(width[i], rows.back()[i].size());
    }
    out << '\n' << color.file << "Violations per rule:" << color.reset << '\n';
    out << "  " << padded(head[0], width[0]) << "  " << padded(head[1], width[1]) << "  "
        << padded(head[2], width[2], true) << "  " << padded(head[3], width[3], true) << '\n';
    for (const auto& row : rows)
        out << "  " << color.id << padded(row[0], width[0]) << color.reset << "  " << padded(row[1], width[1])
            << "  " << padded(row[2], width[2], true) << "  " << padded(row[3], width[3], true) << '\n';
    if (rows.empty()) out << "  (none)\n";
    out << '\n';
}

}  // namespace

void TextReport::write(std::ostream& out, const RunReport& run) const {
    const Palette color = run.color ? Palette::colored() : Palette();
    const auto& reports = run.models;
    auto location = [&](std::string& line, const std::string& file, const std::string* block,
                        const std::optional<kxhost::SourceLocation>& at = std::nullopt) {
        append(line, color.file, escapeControls(file), ':');
        if (at) append(line, std::to_string(at->line), ':', std::to_string(at->column), ':');
        if (block) append(line, ' ', escapeControls(*block), ':');
        append(line, color.reset, ' ');
    };
    auto error = [&](std::string& line, const std::string& message, const std::string& label) {
        append(line, color.error, "error:", color.reset, ' ', escapeControls(message), ' ', color.id, '[',
               escapeControls(label), ']', color.reset, '\n');
    };
    // The violations, the bulk, formatted chunk by chunk on the run's threads;
    // a model's error entries after its last chunk.
    const auto chunks = findingChunks(reports);
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = reports[chunk.model];
            for (std::size_t v = chunk.first; v < chunk.last; ++v) {
                const auto& violation = report.result.violations[v];
                const auto& result = *violation.result;
                const std::string path = violationPath(violation, report);
                location(lines, report.file, &path, violationLocation(violation));
                append(lines, color.warning, "warning:", color.reset, ' ', escapeControls(narrow(result.description())),
                       ' ', color.id, '[', escapeControls(result.resultId()), ']', color.reset, '\n');
                for (const auto& detail : {result.statusText(), result.recAction()})
                    if (!detail.empty()) append(lines, "    ", color.detail, escapeControls(narrow(detail)), color.reset, '\n');
            }
        },
        [&](std::size_t index, const std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = reports[chunk.model];
            out << lines;
            if (!closesModel(chunk, reports)) return;
            std::string more;
            if (!report.loadError.empty()) {
                location(more, report.file, nullptr);
                error(more, report.loadError, "model");
            }
            for (const auto& failure : report.errors) {
                location(more, report.file, failure.block.empty() ? &report.model->name() : &failure.block);
                error(more, failure.message, checkLabel(failure.checkId, failure.subCheckId));
            }
            out << more;
        });
    if (reports.size() > 1) {
        for (const auto& report : reports) {
            const std::size_t errors = report.errors.size() + (report.loadError.empty() ? 0 : 1);
            out << escapeControls(report.file) << ": "
                << (report.loadError.empty()
                        ? modelSummary(report.result.blocks, report.result.violations.size(), errors)
                        : std::string("not read, ") + plural(errors, "error"))
                << '\n';
        }
    }
    if (run.statistics) writeStatistics(out, run, color);
    const Totals totals = totalsOf(reports);
    out << color.file << plural(totals.models, "model") << ", " << modelSummary(totals.blocks, totals.violations, totals.errors);
    if (run.baseline) out << ", " << run.suppressed << " suppressed by the baseline";
    out << color.reset << '\n';
}

const char* toolVersion() { return KX_VERSION; }

JsonStream::Json shareJson(const ShareRecord& share) {
    return Json{{"index", share.index}, {"count", share.count}, {"files", share.files}};
}

JsonReportFrame::JsonReportFrame(std::ostream& out) : out_(out), json_(out) {
    json_.beginObject();
    json_.key("tool");
    json_.value(Json{{"name", kToolName}, {"version", toolVersion()}});
    json_.key("models");
    json_.beginArray();
}

void JsonReportFrame::finish(const JsonReportEnd& end) {
    json_.endArray();
    Json summary{{"models", end.totals.models},
                 {"blocks", end.totals.blocks},
                 {"violations", end.totals.violations},
                 {"errors", end.totals.errors}};
    if (end.suppressed) summary["suppressed"] = *end.suppressed;
    json_.key("summary");
    json_.value(summary);
    if (end.statistics) {
        const std::size_t total = end.totals.violations;
        Json statistics = Json::array();
        for (const auto& entry : *end.statistics)
            statistics.push_back(Json{{"resultId", entry.resultId},
                                      {"guideline", entry.guideline},
                                      {"count", entry.count},
                                      {"share", total ? static_cast<double>(entry.count) / total : 0.0}});
        json_.key("statistics");
        json_.value(statistics);
    }
    if (end.share) {
        json_.key("share");
        json_.value(shareJson(*end.share));
    }
    json_.endObject();
    json_.flush();
    out_ << '\n';
}

void JsonReport::write(std::ostream& out, const RunReport& run) const {
    // Written as it is made, in the bytes dump(2) of the whole document would
    // give; the violations formatted chunk by chunk on the run's threads.
    JsonReportFrame frame(out);
    JsonStream& json = frame.models();
    const std::size_t violationDepth = json.depth() + 2;  // in a model's object, in its violations
    const auto chunks = findingChunks(run.models);
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& elements) {
            const auto& chunk = chunks[index];
            const auto& violations = run.models[chunk.model].result.violations;
            JsonStream part(elements, violationDepth, chunk.opensModel());
            for (std::size_t v = chunk.first; v < chunk.last; ++v) writeViolation(part, violations[v]);
        },
        [&](std::size_t index, const std::string& elements) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            if (!report.loadError.empty()) {
                // A model that could not be read: its one error entry says why.
                json.value(Json{{"file", report.file},
                                {"name", nullptr},
                                {"blocks", 0},
                                {"violations", Json::array()},
                                {"errors", Json::array({Json{{"checkId", nullptr},
                                                             {"subCheckId", nullptr},
                                                             {"block", nullptr},
                                                             {"message", report.loadError}}})}});
                return;
            }
            if (chunk.opensModel()) {
                json.beginObject();
                json.key("file");
                json.value(report.file);
                json.key("name");
                json.value(report.model->name());
                json.key("blocks");
                json.value(static_cast<std::uint64_t>(report.result.blocks));
                json.key("violations");
                json.beginArray();
            }
            json.splice(elements);
            if (!closesModel(chunk, run.models)) return;
            json.endArray();
            json.key("errors");
            json.beginArray();
            for (const auto& failure : report.errors) json.value(errorJson(failure));
            json.endArray();
            json.endObject();
        });
    JsonReportEnd end;
    end.totals = totalsOf(run.models);
    if (run.baseline) end.suppressed = run.suppressed;
    if (run.statistics) end.statistics = ruleCounts(run);
    if (run.share) end.share = &*run.share;
    frame.finish(end);
}

void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, const std::vector<Rule>& rules, bool json) {
    Json checks = Json::array();
    for (const auto& registration : registrations) {
        const std::string& checkId = registration.check->getCheckId();
        const std::string title = docTitle(guidelineOf(checkId));
        Json subChecks = Json::array();
        for (const auto& leaf : session.leaves())
            if (leaf.registered == registration.check && leaf.check != registration.check)
                subChecks.push_back(leaf.check->subCheckId);
        Json ruleList = Json::array();
        for (const auto& rule : rules)
            if (rule.checkId == checkId)
                ruleList.push_back(Json{{"resultId", rule.resultId},
                                        {"summary", rule.shortDescription},
                                        {"help", rule.help},
                                        {"enabled", rule.driven}});
        if (json) {
            checks.push_back(Json{{"checkId", checkId},
                                  {"title", title},
                                  {"group", registration.group},
                                  {"subChecks", std::move(subChecks)},
                                  {"rules", std::move(ruleList)}});
            continue;
        }
        out << escapeControls(checkId);
        if (!title.empty()) out << "  " << escapeControls(title);
        out << '\n';
        std::size_t width = 0;
        for (const auto& rule : ruleList) width = std::max(width, rule["resultId"].get<std::string>().size());
        for (const auto& rule : ruleList) {
            out << "    " << padded(escapeControls(rule["resultId"].get<std::string>()), width);
            const std::string summary = rule["summary"].get<std::string>();
            if (!rule["enabled"].get<bool>()) out << "  (off)";
            if (!summary.empty() && summary != rule["resultId"].get<std::string>() && summary != checkId)
                out << "  " << escapeControls(summary);
            out << '\n';
        }
    }
    if (json)
        writeJson(out, Json{{"checks", std::move(checks)}});
    else
        out << plural(registrations.size(), "check") << " registered; 'vkcheck --explain ID' shows the doc of a check or rule\n";
}

}  // namespace vkcheck
