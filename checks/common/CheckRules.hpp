#pragma once

// What a registered check states about itself for those who report its
// findings: the result IDs it can make (with the sub-check that makes each,
// if any, and the catalog keys of its texts) and what it reads of the block
// it is handed. The build writes them to the bundle's rules.json; the runner
// and the server read them from there.
//
// A check states them next to its identity:
//   static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::Name};
// and, when it reports other result IDs than its short ID,
//   static constexpr std::array<ResultRule, 2> kResults{{...}};
// A composite parent's result IDs are the keys of its kRules, each made by
// the sub-check of that ID.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "vkobject/VKBlock.hpp"

namespace vkcheck_stelm {

using Query = vkobject::BlockQuery;

/// A set of block queries.
class BlockReads {
public:
    constexpr BlockReads(std::initializer_list<Query> queries) {
        for (const Query query : queries) mask_ |= std::uint32_t{1} << static_cast<unsigned>(query);
    }
    constexpr bool has(Query query) const { return (mask_ >> static_cast<unsigned>(query)) & 1u; }
    constexpr std::uint32_t mask() const { return mask_; }

private:
    std::uint32_t mask_ = 0;
};

/// One result ID of a check that does not make it through sub-checks.
struct ResultRule {
    const char* resultId;
    const char* descriptionKey;  // catalog keys, without the catalog ID
    const char* actionKey;
};

/// The statement of one registered check, as rules.json holds it.
struct CheckRules {
    struct Result {
        std::string resultId;
        std::string subCheckId;  // the sub-check that makes it; empty: the check itself
        std::string descriptionKey;
        std::string actionKey;
    };
    std::string checkId;
    std::string catalog;
    std::string descriptionKey;  // the guideline's own description
    std::uint32_t reads = 0;     // bits of vkobject::BlockQuery
    std::vector<Result> results;
};

namespace detail {
template <class, class = void>
struct HasRules : std::false_type {};
template <class C>
struct HasRules<C, std::void_t<decltype(C::kRules)>> : std::true_type {};
template <class, class = void>
struct HasResults : std::false_type {};
template <class C>
struct HasResults<C, std::void_t<decltype(C::kResults)>> : std::true_type {};
}  // namespace detail

/// The statement of a registered check class, from its static members alone.
template <class Check>
CheckRules rulesOf() {
    CheckRules rules;
    rules.checkId = Check::kCheckId;
    rules.catalog = Check::kCatalogId;
    rules.reads = Check::kReads.mask();
    if constexpr (detail::HasRules<Check>::value) {
        rules.descriptionKey = std::string(Check::kGuidelineId) + "_description";
        for (const auto& rule : Check::kRules)
            rules.results.push_back({rule.key, rule.key, std::string(rule.key) + "_description",
                                     std::string(rule.key) + "_rec_action"});
    } else {
        const std::string shortId = Check::kShortId;
        rules.descriptionKey = shortId + "_description";
        if constexpr (detail::HasResults<Check>::value) {
            for (const ResultRule& result : Check::kResults)
                rules.results.push_back({result.resultId, "", result.descriptionKey, result.actionKey});
        } else {
            rules.results.push_back({shortId, "", shortId + "_description", shortId + "_rec_action"});
        }
    }
    return rules;
}

}  // namespace vkcheck_stelm
