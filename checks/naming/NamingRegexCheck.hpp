#pragma once

#include <memory>
#include <string>

#include "checks/naming/NamingRuleCheck.hpp"

namespace vkcheck_stelm {

/// A naming rule given as a regular expression (Perl syntax) that describes a
/// forbidden shape of a name; a name breaks the rule when the expression is
/// found anywhere in it. Anchors refer to the whole name, not to its lines.
class NamingRegexCheck : public NamingRuleCheck {
public:
    NamingRegexCheck(std::string checkId, std::string ruleId, std::string pattern);

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;

    const std::string& pattern() const noexcept { return pattern_; }

protected:
    NamingRegexCheck(const NamingRegexCheck&) = default;

private:
    std::string pattern_;
};

}  // namespace vkcheck_stelm
