/*
 * Turns the outcome of a check run into plain text or a JSON document and holds the helpers that
 * the other formats share. makeReportWriter picks a writer by name; the text and JSON writers
 * below go through the models in order and end with the sums from totalsOf. A model with a load
 * error has no Model object, so each loop deals with it first and moves on before anything uses
 * `model`. The JSON layout is also what the merge command reads back, so its member names and its
 * use of null matter there. writeCheckList stands apart: it lists registered checks and needs no
 * run.
 */
#include "Report.hpp"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "GithubReport.hpp"
#include "JunitReport.hpp"
#include "SarifReport.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

/// Block names may hold line breaks; a text report keeps one line per finding.
std::string oneLine(std::string text) {
    // Each character is replaced on its own, so the length stays the same and a CRLF pair becomes
    // two spaces.
    for (auto& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// Only a count of 1 keeps the bare word: "0 errors", "1 error", "2 errors". The word must form its
// plural with a plain s.
std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

Json diagnosticOf(const kxhost::Violation& violation) {
    if (violation.diagnosticJSON.empty()) return nullptr;
    const std::string text = narrow(violation.diagnosticJSON);
    // With exceptions off, a text that does not parse gives a discarded value instead of throwing.
    // So {"a":1} is embedded as an object, while the text limit 5 is kept as a JSON string.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A check that answers with something other than JSON still has its say.
    return parsed.is_discarded() ? Json(text) : parsed;
}

// Every entry has the same keys in the same order: a missing block, help or diagnostic is written
// as null, not left out. `result` is dereferenced without a test, so a violation must carry one.
Json violationJson(const kxhost::Violation& violation) {
    const auto& result = *violation.result;
    Json entry;
    entry["checkId"] = result.checkId();
    entry["resultId"] = result.resultId();
    entry["checkAlgoId"] = narrow(result.checkAlgoId());
    entry["block"] = violation.block ? Json(violation.block->fullPath()) : Json(nullptr);
    entry["handle"] = result.handle();
    entry["status"] = result.checkStatus();
    entry["checkType"] = violation.checkType;
    entry["description"] = narrow(result.description());
    entry["statusText"] = narrow(result.statusText());
    entry["recommendedAction"] = narrow(result.recAction());
    entry["diagnostic"] = diagnosticOf(violation);
    if (violation.help)
        entry["help"] = Json{{"scope", violation.help->getScopeId()}, {"title", violation.help->getTitleId()}};
    else
        entry["help"] = nullptr;
    return entry;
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
    out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

// Without a block this reads report.model, which is null for a model that could not be loaded;
// callers must have dealt with a load error before.
std::string violationPath(const kxhost::Violation& violation, const ModelReport& report) {
    return violation.block ? violation.block->fullPath() : report.model->name();
}

std::string checkLabel(const std::string& checkId, const std::string& subCheckId) {
    return subCheckId.empty() ? checkId : checkId + "/" + subCheckId;
}

std::string violationMessage(const kxhost::Violation& violation) {
    std::string text = narrow(violation.result->description());
    const std::string action = narrow(violation.result->recAction());
    // The space goes in only between two non-empty parts, so an action without a description does
    // not start with a blank.
    if (!action.empty()) text += (text.empty() ? "" : " ") + action;
    return text;
}

// The path is worked out from its text alone, apart from asking for the working folder, so the
// file need not exist and symbolic links are not resolved. In /work, sub/../a.txt becomes a.txt,
// while ../data/a.txt becomes /data/a.txt.
std::string reportedPath(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const fs::path absolute = fs::absolute(file, error).lexically_normal();
    // When the working folder cannot be determined, `here` is empty and the relative form is
    // skipped.
    if (!here.empty()) {
        const fs::path relative = absolute.lexically_relative(here);
        // The whole first component is compared, so a file below the folder whose name merely
        // starts with two dots is still given relative to it.
        if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    }
    return absolute.generic_string();
}

ReportWriter::~ReportWriter() = default;

// These names must stay in step with the branches of makeReportWriter. The list is built on the
// first call and lives until the program ends, so the reference may be kept.
const std::vector<std::string>& reportFormats() {
    static const std::vector<std::string> formats{"text", "json", "sarif", "junit", "github"};
    return formats;
}

std::unique_ptr<ReportWriter> makeReportWriter(const std::string& format) {
    if (format == "json") return std::make_unique<JsonReport>();
    if (format == "sarif") return std::make_unique<SarifReport>();
    if (format == "junit") return std::make_unique<JunitReport>();
    if (format == "github") return std::make_unique<GithubReport>();
    // "text" gets here, and so does any name without a branch above: a format added to
    // reportFormats alone would come out as text.
    return std::make_unique<TextReport>();
}

// An unreadable model counts both as a model and as an error. Two models, one unreadable and the
// other with 3 violations and 1 failed check, give 2 models, 3 violations and 2 errors.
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

void TextReport::write(std::ostream& out, const RunReport& run) const {
    const auto& reports = run.models;
    for (const auto& report : reports) {
        if (!report.loadError.empty()) {
            out << oneLine(report.file) << ": error [model] " << oneLine(report.loadError) << '\n';
            continue;
        }
        for (const auto& violation : report.result.violations) {
            const auto& result = *violation.result;
            out << oneLine(violationPath(violation, report)) << ": " << result.resultId() << " ["
                << result.checkId() << "] " << narrow(result.description()) << '\n';
            for (const auto& detail : {result.statusText(), result.recAction()})
                if (!detail.empty()) out << "    " << narrow(detail) << '\n';
        }
        for (const auto& failure : report.errors) {
            // A failure that names no block is listed under the name of its model.
            out << oneLine(failure.block.empty() ? report.model->name() : failure.block) << ": error ["
                << checkLabel(failure.checkId, failure.subCheckId) << "] " << failure.message << '\n';
        }
    }
    // The last line reads, for example, "1 model, 12 blocks: 0 violations, 2 errors, 4 suppressed
    // by the baseline". With a baseline the last part is there even when the number is 0.
    const Totals totals = totalsOf(reports);
    out << plural(totals.models, "model") << ", " << plural(totals.blocks, "block") << ": "
        << plural(totals.violations, "violation") << ", " << plural(totals.errors, "error");
    if (run.baseline) out << ", " << run.suppressed << " suppressed by the baseline";
    out << '\n';
}

void JsonReport::write(std::ostream& out, const RunReport& run) const {
    const auto& reports = run.models;
    Json models = Json::array();
    for (const auto& report : reports) {
        // The null name must stay, since mergeJson recognizes an unreadable model by it;
        // `violations` and `blocks` are written so that readers find the same members as in any
        // other model.
        if (!report.loadError.empty()) {
            // A model that could not be read: its one error entry says why.
            models.push_back(Json{{"file", report.file},
                                  {"name", nullptr},
                                  {"blocks", 0},
                                  {"violations", Json::array()},
                                  {"errors", Json::array({Json{{"checkId", nullptr},
                                                               {"subCheckId", nullptr},
                                                               {"block", nullptr},
                                                               {"message", report.loadError}}})}});
            continue;
        }
        Json violations = Json::array();
        for (const auto& violation : report.result.violations) violations.push_back(violationJson(violation));
        Json errors = Json::array();
        for (const auto& failure : report.errors) errors.push_back(errorJson(failure));
        Json model;
        model["file"] = report.file;
        model["name"] = report.model->name();
        // The merge relies on this count to shift the handles of the models that follow.
        model["blocks"] = report.result.blocks;
        model["violations"] = std::move(violations);
        model["errors"] = std::move(errors);
        models.push_back(std::move(model));
    }
    const Totals totals = totalsOf(reports);
    Json document;
    document["models"] = std::move(models);
    document["summary"] = Json{{"models", totals.models},
                               {"blocks", totals.blocks},
                               {"violations", totals.violations},
                               {"errors", totals.errors}};
    // The key is left out without a baseline, because mergeJson takes its mere presence as the
    // sign of one.
    if (run.baseline) document["summary"]["suppressed"] = run.suppressed;
    writeJson(out, document);
}

void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, bool json) {
    Json checks = Json::array();
    for (const auto& registration : registrations) {
        Json subChecks = Json::array();
        // A leaf belongs to the check it was registered under. A check that is its own leaf is
        // passed over, so a plain check gets an empty list and only the parts of a composite are
        // named.
        for (const auto& leaf : session.leaves())
            if (leaf.registered == registration.check && leaf.check != registration.check)
                subChecks.push_back(leaf.check->subCheckId);
        if (json) {
            checks.push_back(Json{{"checkId", registration.check->getCheckId()},
                                  {"group", registration.group},
                                  {"subChecks", std::move(subChecks)}});
        } else {
            out << registration.check->getCheckId() << '\n';
            // The IDs were gathered as JSON values for both forms, so the text form takes the
            // plain string out again; streaming the value itself would print it in quotes.
            for (const auto& subCheck : subChecks) out << "    " << subCheck.get<std::string>() << '\n';
        }
    }
    if (json)
        writeJson(out, Json{{"checks", std::move(checks)}});
    else
        out << plural(registrations.size(), "check") << " registered\n";
}

}  // namespace vkcheck
