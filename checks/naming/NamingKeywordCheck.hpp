#pragma once

#include <memory>
#include <string>

#include "checks/naming/NamingRuleCheck.hpp"

namespace vkcheck_stelm {

/// The naming rule against keywords of the host's scripting language. The
/// host decides what a keyword is: each name is put to its script function
/// "Quorel.Utils.isaKeyword".
class NamingKeywordCheck : public NamingRuleCheck {
public:
    NamingKeywordCheck(std::string checkId, std::string ruleId);

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;

protected:
    NamingKeywordCheck(const NamingKeywordCheck&) = default;
};

}  // namespace vkcheck_stelm
