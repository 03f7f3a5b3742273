#pragma once

#include <memory>
#include <string>
#include <string_view>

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

/// Whether the host's script function answers a logical true for the name.
/// Any failure (an error from the bridge, an exception, no result or a result
/// of another class) counts as no keyword.
bool isScriptKeyword(std::string_view name) noexcept;

}  // namespace vkcheck_stelm
