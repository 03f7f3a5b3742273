/*
 * Picks the subsystems that take part in a naming rule and supplies the one name to judge for
 * each. The pattern and the keyword class hand both questions to the same two helpers, so with
 * equal settings they examine the same blocks. NamingRuleCheck::reportBrokenNames asks
 * shouldCheckBlock first and fetches names only if it agrees.
 */
#include "checks/naming/SubsystemNamingChecks.hpp"

#include "edittimecheck/CheckUtilities.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

// The virtual test stands last, so the setting can admit a virtual subsystem but never a default
// name or a function block. With the setting false, a renamed virtual subsystem gives false and a
// renamed non-virtual one true.
bool isExaminedSubsystem(const edittimecheck::CheckBase& check, const VKBlock* block, bool includeVirtualSubsystems) {
    if (edittimecheck::CheckUtilities().isDefaultBlockName(block)) return false;
    if (!check.isSubsystem(block)) return false;
    if (check.isTesselFunction(block)) return false;
    if (check.isVirtualSubsystem(block)) return includeVirtualSubsystems;
    return true;
}

std::vector<std::string> subsystemNames(const VKBlock* block) {
    return {fl::i18n::to_string(block->getName().str())};
}

}  // namespace

SubsystemNamingRegexCheck::SubsystemNamingRegexCheck(std::string checkId, std::string ruleId, std::string pattern,
                                                     bool includeVirtualSubsystems)
    : Check(std::move(checkId), std::move(ruleId), std::move(pattern)),
      includeVirtualSubsystems_(includeVirtualSubsystems) {}

bool SubsystemNamingRegexCheck::shouldCheckBlock(const VKBlock* block) const {
    return isExaminedSubsystem(*this, block, includeVirtualSubsystems_);
}

std::vector<std::string> SubsystemNamingRegexCheck::getNamesToCheck(const VKBlock* block) const {
    return subsystemNames(block);
}

SubsystemNamingKeywordCheck::SubsystemNamingKeywordCheck(std::string checkId, std::string ruleId,
                                                         bool includeVirtualSubsystems)
    : Check(std::move(checkId), std::move(ruleId)), includeVirtualSubsystems_(includeVirtualSubsystems) {}

bool SubsystemNamingKeywordCheck::shouldCheckBlock(const VKBlock* block) const {
    return isExaminedSubsystem(*this, block, includeVirtualSubsystems_);
}

std::vector<std::string> SubsystemNamingKeywordCheck::getNamesToCheck(const VKBlock* block) const {
    return subsystemNames(block);
}

}  // namespace vkcheck_stelm
