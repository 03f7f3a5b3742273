#include "Report.hpp"

#include <nlohmann/json.hpp>

#include "text/Text.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

/// Block names may hold line breaks; a text report keeps one line per finding.
std::string oneLine(std::string text) {
    for (auto& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string violationPath(const kxhost::Violation& violation, const kxhost::Model& model) {
    return violation.block ? violation.block->fullPath() : model.name();
}

std::string checkLabel(const std::string& checkId, const std::string& subCheckId) {
    return subCheckId.empty() ? checkId : checkId + "/" + subCheckId;
}

Json diagnosticOf(const kxhost::Violation& violation) {
    if (violation.diagnosticJSON.empty()) return nullptr;
    const std::string text = narrow(violation.diagnosticJSON);
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // A check that answers with something other than JSON still has its say.
    return parsed.is_discarded() ? Json(text) : parsed;
}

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

Totals totalsOf(const std::vector<ModelReport>& reports) {
    Totals totals;
    for (const auto& report : reports) {
        ++totals.models;
        totals.blocks += report.result.blocks;
        totals.violations += report.result.violations.size();
        totals.errors += report.errors.size();
    }
    return totals;
}

void writeTextReport(std::ostream& out, const std::vector<ModelReport>& reports) {
    for (const auto& report : reports) {
        for (const auto& violation : report.result.violations) {
            const auto& result = *violation.result;
            out << oneLine(violationPath(violation, *report.model)) << ": " << result.resultId() << " ["
                << result.checkId() << "] " << narrow(result.description()) << '\n';
            for (const auto& detail : {result.statusText(), result.recAction()})
                if (!detail.empty()) out << "    " << narrow(detail) << '\n';
        }
        for (const auto& failure : report.errors) {
            out << oneLine(failure.block.empty() ? report.model->name() : failure.block) << ": error ["
                << checkLabel(failure.checkId, failure.subCheckId) << "] " << failure.message << '\n';
        }
    }
    const Totals totals = totalsOf(reports);
    out << plural(totals.models, "model") << ", " << plural(totals.blocks, "block") << ": "
        << plural(totals.violations, "violation") << ", " << plural(totals.errors, "error") << '\n';
}

void writeJsonReport(std::ostream& out, const std::vector<ModelReport>& reports) {
    Json models = Json::array();
    for (const auto& report : reports) {
        Json violations = Json::array();
        for (const auto& violation : report.result.violations) violations.push_back(violationJson(violation));
        Json errors = Json::array();
        for (const auto& failure : report.errors) errors.push_back(errorJson(failure));
        Json model;
        model["file"] = report.file;
        model["name"] = report.model->name();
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
    writeJson(out, document);
}

void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, bool json) {
    Json checks = Json::array();
    for (const auto& registration : registrations) {
        Json subChecks = Json::array();
        for (const auto& leaf : session.leaves())
            if (leaf.registered == registration.check && leaf.check != registration.check)
                subChecks.push_back(leaf.check->subCheckId);
        if (json) {
            checks.push_back(Json{{"checkId", registration.check->getCheckId()},
                                  {"group", registration.group},
                                  {"subChecks", std::move(subChecks)}});
        } else {
            out << registration.check->getCheckId() << '\n';
            for (const auto& subCheck : subChecks) out << "    " << subCheck.get<std::string>() << '\n';
        }
    }
    if (json)
        writeJson(out, Json{{"checks", std::move(checks)}});
    else
        out << plural(registrations.size(), "check") << " registered\n";
}

}  // namespace vkcheck
