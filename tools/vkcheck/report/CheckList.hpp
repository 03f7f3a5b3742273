#pragma once

#include <ostream>
#include <vector>

#include "Rules.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"

namespace vkcheck {

/// The registered checks in registration order with their titles; under
/// each, its rules with a one-line summary, marked "(off)" where the
/// configuration switches them off. `rules` are collectRules' answer.
void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, const std::vector<Rule>& rules, bool json);

}  // namespace vkcheck
