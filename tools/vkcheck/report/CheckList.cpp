/*
 * Lists the registered checks with their sub-checks and rules, either as one JSON document or as
 * lines of text. Both forms start from the same JSON values built per check, and the text form
 * reads its rules back out of them, so a renamed key must be changed in both places. Text is
 * written check by check, while JSON is gathered and written once at the end.
 */
#include "CheckList.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Docs.hpp"
#include "Escape.hpp"
#include "TextLayout.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

void writeJson(std::ostream& out, const Json& document) {
    // Texts from checks and files are UTF-8 by contract; a stray byte must
    // not cost the whole report.
    out << terminalSafeJson(document.dump(2, ' ', false, Json::error_handler_t::replace)) << '\n';
}

}  // namespace

void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, const std::vector<Rule>& rules, bool json) {
    // An explicit array, since a default Json value would print as null when nothing is
    // registered; the sub-check and rule lists below are made the same way.
    Json checks = Json::array();
    for (const auto& registration : registrations) {
        const std::string& checkId = registration.check->getCheckId();
        const std::string title = docTitle(guidelineOf(checkId));
        Json subChecks = Json::array();
        // A check that is its own leaf is left out, so only leaves standing for a different check
        // object under this registration are named.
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
            // The lists were moved from just above, so the text output below must not run for this
            // check.
            continue;
        }
        out << escapeControls(checkId);
        if (!title.empty()) out << "  " << escapeControls(title);
        out << '\n';
        // Starts at 0 for each check, so the width follows from that check's own rules: IDs of 4
        // and 9 bytes give 9.
        std::size_t width = 0;
        for (const auto& rule : ruleList) width = std::max(width, rule["resultId"].get<std::string>().size());
        for (const auto& rule : ruleList) {
            out << "    " << padded(escapeControls(rule["resultId"].get<std::string>()), width);
            const std::string summary = rule["summary"].get<std::string>();
            if (!rule["enabled"].get<bool>()) out << "  (off)";
            // A summary that only repeats the result ID or the check ID is left out, as it would
            // tell the reader nothing new.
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
