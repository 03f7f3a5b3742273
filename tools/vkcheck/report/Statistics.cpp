/*
 * Tallies violations by result ID in a map and hands the tallies out sorted by frequency, for a
 * whole run or for a caller that feeds violations one by one.
 */
#include "Statistics.hpp"

#include <algorithm>

#include "Rules.hpp"

namespace vkcheck {

void RuleCounter::add(const std::string& resultId, const std::string& checkId) {
    auto& entry = byId_[resultId];
    entry.resultId = resultId;
    entry.guideline = guidelineOf(checkId);
    ++entry.count;
}

std::vector<RuleCount> RuleCounter::counts() const {
    std::vector<RuleCount> counts;
    for (const auto& [id, entry] : byId_) counts.push_back(entry);
    // The map yields the entries in result ID order, and the stable sort keeps that order among
    // equal counts.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const RuleCount& a, const RuleCount& b) { return a.count > b.count; });
    return counts;
}

std::vector<RuleCount> ruleCounts(const RunReport& run) {
    RuleCounter counter;
    for (const auto& report : run.models)
        for (const auto& violation : report.result.violations)
            counter.add(violation.result->resultId(), violation.result->checkId());
    return counter.counts();
}

}  // namespace vkcheck
