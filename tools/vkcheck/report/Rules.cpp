#include "Rules.hpp"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Docs.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

/// A catalog text in the global locale, else in "en"; empty when neither has it.
std::string catalogText(const std::string& catalog, const std::string& key) {
    const std::string id = catalog + ":" + key;
    const auto& store = kxhost::CatalogStore::instance();
    const std::u16string* text = store.find(fl::i18n::KxLocale::global().name(), id);
    if (!text) text = store.find("en", id);
    return text ? fl::i18n::to_string(*text) : std::string();
}

/// The message of the diagnostic item with that ID, at any depth; empty when none has it.
std::string messageIn(const nlohmann::json& diagnostic, const std::string& id) {
    if (diagnostic.is_object()) {
        const auto found = diagnostic.find("id");
        if (found != diagnostic.end() && *found == id && diagnostic.contains("message") &&
            diagnostic["message"].is_string())
            return diagnostic["message"].get<std::string>();
    }
    if (diagnostic.is_structured())
        for (const auto& child : diagnostic)
            if (std::string message = messageIn(child, id); !message.empty()) return message;
    return {};
}

/// The catalog's help text has placeholders ({0}) that only the check can
/// fill (length bounds from the configuration): the leaf's diagnostic for a
/// record of the rule words it. The catalog's text when no leaf does.
std::string helpInForce(const CheckStatement& check, const CheckStatement::Result& result,
                        const std::vector<kxhost::LeafCheck>& leaves, std::string help) {
    if (help.find('{') == std::string::npos) return help;
    const std::string actionId = check.catalog + ":" + result.actionKey;
    for (const auto& leaf : leaves) {
        if (!makes(check, result, leaf)) continue;
        try {
            const auto record = resultdetail::createResult(leaf.check->getCheckId(), result.resultId, 4, 0.0);
            const auto diagnostic = nlohmann::json::parse(fl::i18n::to_string(leaf.check->getDiagnosticJSON(record)),
                                                          nullptr, false);
            if (std::string worded = messageIn(diagnostic, actionId); !worded.empty()) return worded;
        } catch (...) {
            // A check that cannot word a record without a block keeps the catalog's text.
        }
    }
    return help;
}

/// The doc of a guideline relative to the docs folder; empty when it has none.
std::string docPathOf(const std::string& guideline) {
    return docOf(guideline) ? "checks/" + guideline + ".md" : std::string();
}

}  // namespace

std::string guidelineOf(const std::string& checkId) {
    const auto dot = checkId.rfind('.');
    return dot == std::string::npos ? checkId : checkId.substr(dot + 1);
}

std::vector<Rule> collectRules(const BundleRules& stated,
                               const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                               const std::vector<kxhost::LeafCheck>& leaves) {
    std::vector<Rule> rules;
    for (const auto& registration : registrations) {
        if (!registration.check) continue;
        const std::string& checkId = registration.check->getCheckId();
        const CheckStatement* check = stated.find(checkId);
        if (!check) continue;
        const std::string guideline = guidelineOf(checkId);
        for (const auto& result : check->results) {
            Rule rule;
            rule.resultId = result.resultId;
            rule.checkId = checkId;
            rule.guideline = guideline;
            rule.subCheckId = result.subCheckId;
            rule.shortDescription = catalogText(check->catalog, result.descriptionKey);
            rule.fullDescription = catalogText(check->catalog, check->descriptionKey);
            if (rule.fullDescription.empty()) rule.fullDescription = rule.shortDescription;
            rule.help = helpInForce(*check, result, leaves, catalogText(check->catalog, result.actionKey));
            rule.docPath = docPathOf(guideline);
            rule.driven = std::any_of(leaves.begin(), leaves.end(),
                                      [&](const kxhost::LeafCheck& leaf) { return makes(*check, result, leaf); });
            rules.push_back(std::move(rule));
        }
    }
    // Checks of other bundles: one rule per leaf, named after the leaf.
    for (const auto& leaf : leaves) {
        if (!stated.resultIdsOf(leaf).empty()) continue;
        const std::string& checkId = leaf.check->getCheckId();
        const std::string& id = leaf.check->subCheckId.empty() ? checkId : leaf.check->subCheckId;
        if (std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) { return rule.resultId == id; })) continue;
        Rule rule;
        rule.resultId = id;
        rule.checkId = checkId;
        rule.guideline = guidelineOf(checkId);
        rule.subCheckId = leaf.check->subCheckId;
        rule.shortDescription = rule.fullDescription = checkId;
        rule.docPath = docPathOf(rule.guideline);
        rule.driven = true;
        rules.push_back(std::move(rule));
    }
    return rules;
}

void addRulesOfViolations(std::vector<Rule>& rules, const std::vector<kxhost::Violation>& violations) {
    std::unordered_set<std::string> known;
    for (const Rule& rule : rules) known.insert(rule.resultId);
    for (const auto& violation : violations) {
        const auto& result = *violation.result;
        if (!known.insert(result.resultId()).second) continue;
        Rule rule;
        rule.resultId = result.resultId();
        rule.checkId = result.checkId();
        rule.guideline = guidelineOf(rule.checkId);
        if (violation.leaf) rule.subCheckId = violation.leaf->check->subCheckId;
        rule.shortDescription = rule.fullDescription = fl::i18n::to_string(result.description());
        rule.help = fl::i18n::to_string(result.recAction());
        rule.docPath = docPathOf(rule.guideline);
        rule.driven = true;
        rules.push_back(std::move(rule));
    }
}

}  // namespace vkcheck
