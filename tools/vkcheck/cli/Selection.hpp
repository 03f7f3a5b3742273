#pragma once

// --select and --ignore: which leaf rules one run drives. The configuration
// stays as it is; the selection only narrows what it enables.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kxhost/CheckSession.hpp"
#include "report/Rules.hpp"

namespace vkcheck {

class RuleSelection {
public:
    /// A rule is a check ID, a guideline ID (the check ID's last part) or a
    /// result ID. Names that no registered check answers to are an error
    /// (std::runtime_error) that lists the valid ones.
    RuleSelection(const std::vector<std::string>& select, const std::vector<std::string>& ignore,
                  const std::vector<Rule>& knownRules, const std::vector<kxhost::LeafCheck>& leaves);

    bool active() const noexcept { return !select_.empty() || !ignore_.empty(); }
    /// Whether the walk drives the leaf: selected by a name of its own or
    /// by one of its result IDs, and not ignored whole.
    bool keepsLeaf(const kxhost::LeafCheck& leaf) const;
    /// Whether a rule of a driven leaf is reported: a leaf with several
    /// result IDs can be narrowed to some of them.
    bool keepsResult(const std::string& checkId, const std::string& subCheckId, const std::string& resultId) const;

private:
    bool names(const std::set<std::string>& set, const std::string& checkId, const std::string& subCheckId) const;

    std::set<std::string> select_;
    std::set<std::string> ignore_;
    /// The result IDs of each (check ID, sub-check ID) that the known rules name.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> resultIds_;
};

}  // namespace vkcheck
