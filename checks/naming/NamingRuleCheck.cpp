/*
 * Fixes the identity and starting scope of a naming rule.
 */
#include "checks/naming/NamingRuleCheck.hpp"

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/Messages.hpp"

namespace vkcheck_stelm {

NamingRuleCheck::NamingRuleCheck(std::string checkId, std::string ruleId)
    : CheckWithMessages(std::move(checkId), ruleId, kOrvikCatalog), ruleId_(std::move(ruleId)) {
    // The base was initialised first, then ruleId was moved into the member, so read ruleId_ here,
    // not the parameter.
    subCheckId = ruleId_;
    firstHostFlag = true;
    setScopeSettings(kDefaultConfigType);
}

void NamingRuleCheck::readCustomization(vkcheck::config::CONFIGTYPE type) { setScopeSettings(type); }

}  // namespace vkcheck_stelm
