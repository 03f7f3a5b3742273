#pragma once

// The naming rules of jc_0231 on the names of all other blocks: ports and
// subsystems are left to their own guidelines, and blocks inside charts and
// blocks with default names are left out.

#include <string>
#include <vector>

#include "checks/common/CheckIdentity.hpp"
#include "checks/naming/NamingKeywordCheck.hpp"
#include "checks/naming/NamingRegexCheck.hpp"

namespace vkcheck_stelm {

class BlockNamingRegexCheck final : public Check<BlockNamingRegexCheck, NamingRegexCheck> {
public:
    using Check::Check;

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;
};

class BlockNamingKeywordCheck final : public Check<BlockNamingKeywordCheck, NamingKeywordCheck> {
public:
    using Check::Check;

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;
};

}  // namespace vkcheck_stelm
