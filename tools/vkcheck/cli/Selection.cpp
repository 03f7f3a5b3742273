/*
 * Decides which checks a run drives and which of their findings it reports, from the names given
 * to --select and --ignore. The constructor rejects unknown names and records the result IDs of
 * each check and sub-check pair. keepsLeaf reads that record to drop whole leaves before a walk,
 * and keepsResult then filters single results. In both, an ignored name wins over a selected one.
 */
#include "Selection.hpp"

#include <algorithm>
#include <stdexcept>

namespace vkcheck {

namespace {

// Stops at the first unknown name; the set's order makes the listed names sorted and free of
// duplicates.
void requireKnown(const char* option, const std::vector<std::string>& rules, const std::set<std::string>& valid) {
    for (const auto& rule : rules) {
        if (valid.count(rule)) continue;
        std::string list;
        for (const auto& name : valid) list += (list.empty() ? "" : ", ") + name;
        throw std::runtime_error(std::string(option) + ": unknown rule \"" + rule + "\"; valid rules: " + list);
    }
}

}  // namespace

RuleSelection::RuleSelection(const std::vector<std::string>& select, const std::vector<std::string>& ignore,
                             const std::vector<Rule>& knownRules, const std::vector<kxhost::LeafCheck>& leaves)
    : select_(select.begin(), select.end()), ignore_(ignore.begin(), ignore.end()) {
    std::set<std::string> valid;
    for (const auto& rule : knownRules) {
        valid.insert(rule.resultId);
        valid.insert(rule.checkId);
        valid.insert(rule.guideline);
        resultIds_[{rule.checkId, rule.subCheckId}].push_back(rule.resultId);
    }
    // The leaves add their own names, because the caller may have collected the known rules
    // without them.
    for (const auto& leaf : leaves) {
        valid.insert(leaf.check->getCheckId());
        valid.insert(guidelineOf(leaf.check->getCheckId()));
        if (!leaf.check->subCheckId.empty()) valid.insert(leaf.check->subCheckId);
    }
    requireKnown("--select", select, valid);
    requireKnown("--ignore", ignore, valid);
}

bool RuleSelection::names(const std::set<std::string>& set, const std::string& checkId,
                          const std::string& subCheckId) const {
    // An empty sub-check ID stands for none and must not be looked up as a name.
    return set.count(checkId) || set.count(guidelineOf(checkId)) || (!subCheckId.empty() && set.count(subCheckId));
}

bool RuleSelection::keepsLeaf(const kxhost::LeafCheck& leaf) const {
    const std::string& checkId = leaf.check->getCheckId();
    const std::string& subCheckId = leaf.check->subCheckId;
    const auto known = resultIds_.find({checkId, subCheckId});
    const std::vector<std::string> results = known == resultIds_.end() ? std::vector<std::string>() : known->second;
    auto in = [](const std::set<std::string>& set) {
        return [&set](const std::string& id) { return set.count(id) > 0; };
    };
    // Selecting only jc_0201_a keeps a leaf that also yields jc_0201_b; keepsResult drops the
    // second one later.
    if (!select_.empty() && !names(select_, checkId, subCheckId) &&
        std::none_of(results.begin(), results.end(), in(select_)))
        return false;
    if (names(ignore_, checkId, subCheckId)) return false;
    // all_of is true for an empty range, so without the emptiness test a leaf with no recorded
    // results would be dropped even when nothing is ignored.
    if (!results.empty() && std::all_of(results.begin(), results.end(), in(ignore_))) return false;
    return true;
}

bool RuleSelection::keepsResult(const std::string& checkId, const std::string& subCheckId,
                                const std::string& resultId) const {
    if (!select_.empty() && !names(select_, checkId, subCheckId) && !select_.count(resultId)) return false;
    return !ignore_.count(resultId) && !names(ignore_, checkId, subCheckId);
}

}  // namespace vkcheck
