#pragma once

// Violations counted per rule: the text report's and the JSON report's
// --statistics, the HTML page's summary and vkcheck merge.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Report.hpp"

namespace vkcheck {

/// How often one rule was violated in a run.
struct RuleCount {
    std::string resultId;
    std::string guideline;
    std::size_t count = 0;
};

/// Violations counted per rule.
class RuleCounter {
public:
    void add(const std::string& resultId, const std::string& checkId);
    /// The rules with at least one violation, most violated first, ties by result ID.
    std::vector<RuleCount> counts() const;

private:
    std::map<std::string, RuleCount> byId_;
};

/// The rules with at least one violation, most violated first, ties by result ID.
std::vector<RuleCount> ruleCounts(const RunReport& report);

}  // namespace vkcheck
