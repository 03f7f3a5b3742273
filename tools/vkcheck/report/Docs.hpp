#pragma once

// The rule docs (docs/checks/<guideline>.md), built into the runner and
// installed beside it.

#include <optional>
#include <string>
#include <vector>

#include "Rules.hpp"

namespace vkcheck {

/// The doc of a guideline (jc_0201); null when there is none.
const char* docOf(const std::string& guideline);

/// The doc's title: its first heading without the "# ".
std::string docTitle(const std::string& guideline);

/// The guidelines that have a doc, sorted.
std::vector<std::string> documentedGuidelines();

/// The doc to show for a check ID, guideline ID or result ID, as `rules`
/// (collectRules' answer) know them: a check's whole doc, a rule's own
/// section under its check's title. Nothing when the name is unknown or
/// has no doc.
std::optional<std::string> explain(const std::string& name, const std::vector<Rule>& rules);

}  // namespace vkcheck
