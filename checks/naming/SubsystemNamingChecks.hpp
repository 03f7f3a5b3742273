#pragma once

// The naming rules of jc_0201 on subsystem names. Subsystems with a default
// name and function blocks are left out; virtual subsystems take part only
// when the guideline's configuration says so.

#include <string>
#include <vector>

#include "checks/common/CheckIdentity.hpp"
#include "checks/naming/NamingKeywordCheck.hpp"
#include "checks/naming/NamingRegexCheck.hpp"

namespace vkcheck_stelm {

class SubsystemNamingRegexCheck final : public Check<SubsystemNamingRegexCheck, NamingRegexCheck> {
public:
    SubsystemNamingRegexCheck(std::string checkId, std::string ruleId, std::string pattern,
                              bool includeVirtualSubsystems);

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;

    bool includesVirtualSubsystems() const noexcept { return includeVirtualSubsystems_; }

private:
    bool includeVirtualSubsystems_;
};

class SubsystemNamingKeywordCheck final : public Check<SubsystemNamingKeywordCheck, NamingKeywordCheck> {
public:
    SubsystemNamingKeywordCheck(std::string checkId, std::string ruleId, bool includeVirtualSubsystems);

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;

    bool includesVirtualSubsystems() const noexcept { return includeVirtualSubsystems_; }

private:
    bool includeVirtualSubsystems_;
};

}  // namespace vkcheck_stelm
