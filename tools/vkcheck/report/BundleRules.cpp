/*
 * Turns the text of a bundle's rules.json into a list of check statements and answers questions
 * about it by check ID or by leaf. parse() walks the document from the root through cursors,
 * checkOf() and resultOf() build one entry each, and readsOf() folds query names into a bit mask.
 * Every lookup goes through find(), which relies on parse() having let each check ID in only once.
 * A check without a statement counts as reading everything and as having no known results.
 */
#include "BundleRules.hpp"

#include "kxframework/BundleRuntime.hpp"
#include "kxframework/JsonResource.hpp"

namespace vkcheck {

namespace {

using kxframework::JsonKind;
using kxframework::JsonResourceReader;
using kxframework::requiredText;
using Cursor = JsonResourceReader::Cursor;
using json = JsonResourceReader::json;

QueryMask readsOf(const Cursor& names) {
    QueryMask mask = 0;
    // A name listed twice sets the same bit again, and an empty list gives 0, which states that
    // the check reads nothing; that differs from the kEveryQuery answer for a check without a
    // statement.
    for (std::size_t index = 0; index < names.size(); ++index) {
        const Cursor name = names.element(index);
        const auto query = kxhost::blockQueryByName(name.text());
        // fail() must not return here, because the next line dereferences the query.
        if (!query) name.fail("names \"" + name.text() + "\", which is no block query");
        mask |= maskOf(*query);
    }
    return mask;
}

CheckStatement::Result resultOf(const Cursor& entry) {
    entry.expect(JsonKind::object);
    CheckStatement::Result result;
    result.resultId = requiredText(entry, "resultId");
    // The one optional member: when absent, the ID stays empty, and makes() then matches a leaf
    // whose own subCheckId is empty.
    if (entry.find("subCheckId")) result.subCheckId = requiredText(entry, "subCheckId");
    result.descriptionKey = requiredText(entry, "descriptionKey");
    result.actionKey = requiredText(entry, "actionKey");
    return result;
}

CheckStatement checkOf(const Cursor& entry) {
    entry.expect(JsonKind::object);
    CheckStatement check;
    check.checkId = requiredText(entry, "checkId");
    check.catalog = requiredText(entry, "catalog");
    check.descriptionKey = requiredText(entry, "descriptionKey");
    check.reads = readsOf(entry.member("reads").expect(JsonKind::list));
    const Cursor results = entry.member("results");
    if (results.size() == 0) results.fail("must name at least one result");
    for (std::size_t index = 0; index < results.size(); ++index) check.results.push_back(resultOf(results.element(index)));
    return check;
}

}  // namespace

std::string describeMask(QueryMask mask) {
    std::string text;
    for (unsigned i = 0; i < kxhost::kBlockQueryCount; ++i) {
        // Bits at or above kBlockQueryCount are never looked at. A mask of 5 has bits 0 and 2 set,
        // so it gives the names of queries 0 and 2 joined by a comma, and a mask of 0 gives empty
        // text.
        if (!(mask & (QueryMask{1} << i))) continue;
        if (!text.empty()) text += ", ";
        text += kxhost::blockQueryName(static_cast<kxhost::BlockQuery>(i));
    }
    return text;
}

BundleRules BundleRules::parse(const std::string& text, const std::string& bundleFile) {
    const JsonResourceReader reader(bundleFile, kResource);
    const json document = reader.parse(text, {kMaxSize, kMaxDepth, "a rules file"});
    if (!document.is_object())
        throw kxframework::BundleError(bundleFile,
                                       std::string(kResource) + " must hold an object, not " + document.type_name());
    const Cursor root = reader.root(document);
    const Cursor version = root.member("version");
    // Tested before the checks are read, so a file of another version is refused for its version
    // and not for some member that differs.
    if (version.integer() != 1) version.fail("is " + version.json().dump() + "; this runner reads version 1");
    BundleRules rules;
    const Cursor checks = root.member("checks");
    for (std::size_t index = 0; index < checks.size(); ++index) {
        const Cursor entry = checks.element(index);
        CheckStatement check = checkOf(entry);
        // find() returns the first match, so a second statement with the same ID could never be
        // reached; it is refused before it is added.
        if (rules.find(check.checkId)) entry.failMember("checkId", "repeats the check \"" + check.checkId + "\"");
        rules.checks_.push_back(std::move(check));
    }
    return rules;
}

BundleRules BundleRules::of(const kxframework::Bundle& bundle) {
    const std::string* text = bundle.resource(kResource);
    return text ? parse(*text, bundle.location()) : BundleRules();
}

// The pointer leads into checks_, so it must not outlive this object or be kept across an
// assignment to it.
const CheckStatement* BundleRules::find(const std::string& checkId) const noexcept {
    for (const CheckStatement& check : checks_)
        if (check.checkId == checkId) return &check;
    return nullptr;
}

QueryMask BundleRules::readsOf(const std::string& checkId) const noexcept {
    const CheckStatement* check = find(checkId);
    // Unknown means everything, so a caller never takes an undescribed check for one that ignores
    // some part of the block.
    return check ? check->reads : kEveryQuery;
}

std::vector<std::string> BundleRules::resultIdsOf(const kxhost::LeafCheck& leaf) const {
    std::vector<std::string> ids;
    if (const CheckStatement* check = find(leaf.check->getCheckId()))
        for (const auto& result : check->results)
            if (makes(*check, result, leaf)) ids.push_back(result.resultId);
    return ids;
}

bool makes(const CheckStatement& check, const CheckStatement::Result& result, const kxhost::LeafCheck& leaf) {
    return leaf.check->getCheckId() == check.checkId && leaf.check->subCheckId == result.subCheckId;
}

}  // namespace vkcheck
