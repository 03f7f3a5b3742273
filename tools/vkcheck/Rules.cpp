#include "Rules.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Docs.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "text/Text.hpp"

namespace vkcheck {

namespace {

/// The guideline bundle's leaf rules: every result ID its checks can make,
/// the guideline that owns it, and the catalog keys of its texts.
struct RuleRow {
    const char* resultId;
    const char* guideline;
    bool subCheck;             // the leaf that makes it is a sub-check of that ID
    const char* catalog;
    const char* descriptionKey;
    const char* actionKey;
};

constexpr char kOrvik[] = "Pravix:orvik";
constexpr char kStyleguide[] = "Pravix:styleguide";

#define KX_NAMING_RULES(g)                                                                  \
    {g "_a", g, true, kOrvik, g "_a_description", g "_a_rec_action"},                      \
        {g "_b", g, true, kOrvik, g "_b_description", g "_b_rec_action"},                  \
        {g "_c", g, true, kOrvik, g "_c_description", g "_c_rec_action"},                  \
        {g "_d", g, true, kOrvik, g "_d_description", g "_d_rec_action"},                  \
        {g "_e", g, true, kOrvik, g "_e_description", g "_e_rec_action"},                  \
        {g "_f", g, true, kOrvik, g "_f_description", g "_f_rec_action"}

const RuleRow kRuleTable[] = {
    {"jc_0243", "jc_0243", false, kOrvik, "jc_0243_description", "jc_0243_rec_action"},
    {"jc_0244", "jc_0244", false, kOrvik, "jc_0244_description", "jc_0244_rec_action"},
    {"jc_0247", "jc_0247", false, kOrvik, "jc_0247_description", "jc_0247_rec_action"},
    {"jc_0081", "jc_0081", false, kStyleguide, "jc_0081_description", "jc_0081_rec_action"},
    {"db_0142", "db_0142", false, kStyleguide, "db_0142_description", "db_0142_rec_action"},
    KX_NAMING_RULES("jc_0201"),
    KX_NAMING_RULES("jc_0211"),
    KX_NAMING_RULES("jc_0231"),
    {"hd_0001", "hd_0001", false, kStyleguide, "hd_0001_description", "hd_0001_rec_action"},
    {"jc_0610_a", "jc_0610", true, kOrvik, "jc_0610_a_description", "jc_0610_a_rec_action"},
    {"jc_0610_b", "jc_0610", true, kOrvik, "jc_0610_b_description", "jc_0610_b_rec_action"},
    {"jc_0630_a", "jc_0630", true, kOrvik, "jc_0630_a_description", "jc_0630_a_rec_action"},
    {"jc_0630_b", "jc_0630", true, kOrvik, "jc_0630_b_description", "jc_0630_b_rec_action"},
    {"jc_0630_c", "jc_0630", true, kOrvik, "jc_0630_c_description", "jc_0630_c_rec_action"},
    {"jc_0141_a", "jc_0141", false, kStyleguide, "jc_0141_description1", "jc_0141_rec_action1"},
    {"jc_0141_b", "jc_0141", false, kStyleguide, "jc_0141_description2", "jc_0141_rec_action2"},
};

#undef KX_NAMING_RULES

/// A catalog text in the global locale, else in "en"; empty when neither has it.
std::string catalogText(const char* catalog, const std::string& key) {
    const std::string id = std::string(catalog) + ":" + key;
    const auto& store = kxhost::CatalogStore::instance();
    const std::u16string* text = store.find(fl::i18n::KxLocale::global().name(), id);
    if (!text) text = store.find("en", id);
    return text ? fl::i18n::to_string(*text) : std::string();
}

bool makes(const RuleRow& row, const kxhost::LeafCheck& leaf) {
    if (guidelineOf(leaf.check->getCheckId()) != row.guideline) return false;
    return row.subCheck ? leaf.check->subCheckId == row.resultId : leaf.check->subCheckId.empty();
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
std::string helpInForce(const RuleRow& row, const std::vector<kxhost::LeafCheck>& leaves, std::string help) {
    if (help.find('{') == std::string::npos) return help;
    const std::string actionId = std::string(row.catalog) + ":" + row.actionKey;
    for (const auto& leaf : leaves) {
        if (!makes(row, leaf)) continue;
        try {
            const auto record = resultdetail::createResult(leaf.check->getCheckId(), row.resultId, 4, 0.0);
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

std::vector<std::string> resultIdsOf(const kxhost::LeafCheck& leaf) {
    std::vector<std::string> ids;
    for (const auto& row : kRuleTable)
        if (makes(row, leaf)) ids.push_back(row.resultId);
    return ids;
}

std::vector<Rule> collectRules(const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                               const std::vector<kxhost::LeafCheck>& leaves) {
    std::vector<Rule> rules;
    for (const auto& registration : registrations) {
        if (!registration.check) continue;
        const std::string& checkId = registration.check->getCheckId();
        const std::string guideline = guidelineOf(checkId);
        for (const auto& row : kRuleTable) {
            if (guideline != row.guideline) continue;
            Rule rule;
            rule.resultId = row.resultId;
            rule.checkId = checkId;
            rule.guideline = guideline;
            if (row.subCheck) rule.subCheckId = row.resultId;
            rule.shortDescription = catalogText(row.catalog, row.descriptionKey);
            rule.fullDescription = catalogText(row.catalog, guideline + "_description");
            if (rule.fullDescription.empty()) rule.fullDescription = rule.shortDescription;
            rule.help = helpInForce(row, leaves, catalogText(row.catalog, row.actionKey));
            rule.docPath = docPathOf(guideline);
            rule.driven = std::any_of(leaves.begin(), leaves.end(),
                                      [&](const kxhost::LeafCheck& leaf) { return makes(row, leaf); });
            rules.push_back(std::move(rule));
        }
    }
    // Checks of other bundles: one rule per leaf, named after the leaf.
    for (const auto& leaf : leaves) {
        if (!resultIdsOf(leaf).empty()) continue;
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

void addRuleOfViolation(std::vector<Rule>& rules, const kxhost::Violation& violation) {
    const auto& result = *violation.result;
    const std::string& id = result.resultId();
    if (std::any_of(rules.begin(), rules.end(), [&](const Rule& rule) { return rule.resultId == id; })) return;
    Rule rule;
    rule.resultId = id;
    rule.checkId = result.checkId();
    rule.guideline = guidelineOf(rule.checkId);
    if (violation.leaf) rule.subCheckId = violation.leaf->check->subCheckId;
    rule.shortDescription = rule.fullDescription = fl::i18n::to_string(result.description());
    rule.help = fl::i18n::to_string(result.recAction());
    rule.docPath = docPathOf(rule.guideline);
    rule.driven = true;
    rules.push_back(std::move(rule));
}

}  // namespace vkcheck
