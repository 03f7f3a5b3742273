#include "BundleRules.hpp"

#include "kxframework/BundleRuntime.hpp"
#include "kxframework/JsonResource.hpp"

namespace vkcheck {

namespace {

using kxframework::JsonResourceReader;
using json = JsonResourceReader::json;

QueryMask readsOf(const JsonResourceReader& reader, const json& names, const std::string& path) {
    QueryMask mask = 0;
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string at = kxframework::elementPath(path, index);
        const std::string name = reader.expect(names[index], at, json::value_t::string).get<std::string>();
        const auto query = kxhost::blockQueryByName(name);
        if (!query) reader.fail(at, "names \"" + name + "\", which is no block query");
        mask |= maskOf(*query);
    }
    return mask;
}

CheckStatement::Result resultOf(const JsonResourceReader& reader, const json& entry, const std::string& path) {
    reader.expect(entry, path, json::value_t::object);
    CheckStatement::Result result;
    result.resultId = reader.text(entry, path, "resultId", true);
    if (entry.contains("subCheckId")) {
        result.subCheckId = reader.text(entry, path, "subCheckId", true);
    }
    result.descriptionKey = reader.text(entry, path, "descriptionKey", true);
    result.actionKey = reader.text(entry, path, "actionKey", true);
    return result;
}

CheckStatement checkOf(const JsonResourceReader& reader, const json& entry, const std::string& path) {
    reader.expect(entry, path, json::value_t::object);
    CheckStatement check;
    check.checkId = reader.text(entry, path, "checkId", true);
    check.catalog = reader.text(entry, path, "catalog", true);
    check.descriptionKey = reader.text(entry, path, "descriptionKey", true);
    const std::string readsPath = kxframework::memberPath(path, "reads");
    check.reads = readsOf(reader, reader.required(entry, path, "reads", json::value_t::array), readsPath);
    const json& results = reader.required(entry, path, "results", json::value_t::array);
    const std::string resultsPath = kxframework::memberPath(path, "results");
    if (results.empty()) reader.fail(resultsPath, "must name at least one result");
    for (std::size_t index = 0; index < results.size(); ++index)
        check.results.push_back(resultOf(reader, results[index], kxframework::elementPath(resultsPath, index)));
    return check;
}

}  // namespace

std::string describeMask(QueryMask mask) {
    std::string text;
    for (unsigned i = 0; i < kxhost::kBlockQueryCount; ++i) {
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
    const json& version = reader.required(document, "", "version", json::value_t::number_integer);
    if (version.get<long long>() != 1)
        reader.fail("version", "is " + version.dump() + "; this runner reads version 1");
    BundleRules rules;
    const json& checks = reader.required(document, "", "checks", json::value_t::array);
    for (std::size_t index = 0; index < checks.size(); ++index) {
        const std::string path = kxframework::elementPath("checks", index);
        CheckStatement check = checkOf(reader, checks[index], path);
        if (rules.find(check.checkId))
            reader.fail(kxframework::memberPath(path, "checkId"), "repeats the check \"" + check.checkId + "\"");
        rules.checks_.push_back(std::move(check));
    }
    return rules;
}

BundleRules BundleRules::of(const kxframework::Bundle& bundle) {
    const std::string* text = bundle.resource(kResource);
    return text ? parse(*text, bundle.location()) : BundleRules();
}

const CheckStatement* BundleRules::find(const std::string& checkId) const noexcept {
    for (const CheckStatement& check : checks_)
        if (check.checkId == checkId) return &check;
    return nullptr;
}

QueryMask BundleRules::readsOf(const std::string& checkId) const noexcept {
    const CheckStatement* check = find(checkId);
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
