/*
 * Builds the list of rules that describes which results a run can give, with one source after the
 * other. collectRules first takes the results stated for the registered checks, with texts from
 * the message catalogs, then adds a plain rule for each leaf that no statement covers.
 * addRuleOfViolation completes the list with result IDs that only turn up in a violation. The
 * result ID is the key: both later steps skip an ID that is already listed, so the better
 * described rule stays.
 */
#include "Rules.hpp"

#include <algorithm>

#include "Docs.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

/// A catalog text in the global locale, else in "en"; empty when neither has it.
std::string catalogText(const std::string& catalog, const std::string& key) {
    const std::string id = catalog + ":" + key;
    const auto& store = kxhost::CatalogStore::instance();
    // The locale is read at each call, so the global locale has to be set before the rules are
    // collected.
    const std::u16string* text = store.find(fl::i18n::KxLocale::global().name(), id);
    if (!text) text = store.find("en", id);
    return text ? fl::i18n::to_string(*text) : std::string();
}

}  // namespace

// Takes what follows the last dot: "a.b.C1" gives "C1", and an ID without a dot is returned whole.
std::string guidelineOf(const std::string& checkId) {
    const auto dot = checkId.rfind('.');
    return dot == std::string::npos ? checkId : checkId.substr(dot + 1);
}

std::vector<Rule> collectRules(const BundleRules& stated,
                               const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                               const std::vector<kxhost::LeafCheck>& leaves, const std::string& docs) {
    std::vector<Rule> rules;
    for (const auto& registration : registrations) {
        if (!registration.check) continue;
        const std::string& checkId = registration.check->getCheckId();
        const CheckStatement* check = stated.find(checkId);
        // A check without a statement is not lost: its leaves get their rules in the second loop.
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
            rule.help = catalogText(check->catalog, result.actionKey);
            rule.helpUri = docUri(docs, guideline);
            // A stated result is listed even when none of the leaves makes it; `driven` is what
            // tells the two cases apart.
            rule.driven = std::any_of(leaves.begin(), leaves.end(),
                                      [&](const kxhost::LeafCheck& leaf) { return makes(*check, result, leaf); });
            rules.push_back(std::move(rule));
        }
    }
    // Checks of other bundles: one rule per leaf, named after the leaf.
    for (const auto& leaf : leaves) {
        if (!stated.resultIdsOf(leaf).empty()) continue;
        const std::string& checkId = leaf.check->getCheckId();
        // A part of a composite goes by its sub-check ID, any other leaf by its check ID. Leaves
        // that share an ID end up with one rule.
        const std::string& id = leaf.check->subCheckId.empty() ? checkId : leaf.check->subCheckId;
        if (std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) { return rule.resultId == id; })) continue;
        Rule rule;
        rule.resultId = id;
        rule.checkId = checkId;
        rule.guideline = guidelineOf(checkId);
        rule.subCheckId = leaf.check->subCheckId;
        // There is no statement and so no catalog to ask; the check ID serves as both
        // descriptions.
        rule.shortDescription = rule.fullDescription = checkId;
        rule.helpUri = docUri(docs, rule.guideline);
        rule.driven = true;
        rules.push_back(std::move(rule));
    }
    return rules;
}

// Leaves the list alone when the ID is known. Otherwise the first violation with that ID supplies
// the texts, and later ones do not change them.
void addRuleOfViolation(std::vector<Rule>& rules, const kxhost::Violation& violation, const std::string& docs) {
    const auto& result = *violation.result;
    const std::string& id = result.resultId();
    if (std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) { return rule.resultId == id; })) return;
    Rule rule;
    rule.resultId = id;
    rule.checkId = result.checkId();
    rule.guideline = guidelineOf(rule.checkId);
    // A violation may come without a leaf; the sub-check ID then keeps its initial value.
    if (violation.leaf) rule.subCheckId = violation.leaf->check->subCheckId;
    rule.shortDescription = rule.fullDescription = fl::i18n::to_string(result.description());
    rule.help = fl::i18n::to_string(result.recAction());
    rule.helpUri = docUri(docs, rule.guideline);
    rule.driven = true;
    rules.push_back(std::move(rule));
}

}  // namespace vkcheck
