#pragma once

// What the loaded bundle states of its checks in its rules.json
// (docs/formats.md, "Bundle rules"): per registered check, the result IDs it
// can make with the catalog keys of their texts, and what it reads of the
// block it is handed. The build writes the file from the check classes; a
// bundle without one states nothing, and its checks are handled as the
// checks of any unknown bundle.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kxhost/BlockQueryProbe.hpp"
#include "kxhost/CheckSession.hpp"

namespace kxframework {
class Bundle;
}

namespace vkcheck {

using QueryMask = std::uint32_t;

constexpr QueryMask maskOf(kxhost::BlockQuery query) { return QueryMask{1} << static_cast<unsigned>(query); }
constexpr QueryMask kEveryQuery = (QueryMask{1} << kxhost::kBlockQueryCount) - 1;

/// "name, type, textParams" for a mask, in query order.
std::string describeMask(QueryMask mask);

struct CheckStatement {
    struct Result {
        std::string resultId;
        std::string subCheckId;  // the sub-check that makes it; empty: the registered check itself
        std::string descriptionKey;
        std::string actionKey;
    };
    std::string checkId;
    std::string catalog;
    std::string descriptionKey;  // of the guideline's own description
    QueryMask reads = 0;         // of the block handed to the check, by checkBlock, getDiagnosticJSON and getHelp
    std::vector<Result> results;
};

class BundleRules {
public:
    /// rules.json is a few kilobytes; longer text is refused before it is parsed.
    static constexpr std::size_t kMaxSize = std::size_t{1} << 20;
    /// The document, checks, a check, its results, a result.
    static constexpr std::size_t kMaxDepth = 8;
    static constexpr char kResource[] = "rules.json";

    /// States nothing.
    BundleRules() = default;

    /// Parses and validates rules.json; a problem is a BundleError naming
    /// the bundle file, rules.json and the member path at fault.
    static BundleRules parse(const std::string& text, const std::string& bundleFile);
    /// The rules.json of the bundle; nothing stated when it ships none.
    static BundleRules of(const kxframework::Bundle& bundle);

    const std::vector<CheckStatement>& checks() const noexcept { return checks_; }
    /// The statement of that registered check, or null.
    const CheckStatement* find(const std::string& checkId) const noexcept;
    /// What the check reads; everything for a check the bundle does not describe.
    QueryMask readsOf(const std::string& checkId) const noexcept;
    /// The result IDs that a leaf can make; empty for leaves nothing states.
    std::vector<std::string> resultIdsOf(const kxhost::LeafCheck& leaf) const;

private:
    std::vector<CheckStatement> checks_;
};

/// Whether the leaf is the one that makes the result of that statement.
bool makes(const CheckStatement& check, const CheckStatement::Result& result, const kxhost::LeafCheck& leaf);

}  // namespace vkcheck
