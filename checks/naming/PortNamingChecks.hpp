#pragma once

// The naming rules of jc_0211 on port names: the block's own name unless it
// is a default name, and for a composite port also its port name and its
// element path (full stops read as underscores).

#include <string>
#include <vector>

#include "checks/common/CheckIdentity.hpp"
#include "checks/naming/NamingKeywordCheck.hpp"
#include "checks/naming/NamingRegexCheck.hpp"

namespace vkcheck_stelm {

class PortNamingRegexCheck final : public Check<PortNamingRegexCheck, NamingRegexCheck> {
public:
    using Check::Check;

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;
};

class PortNamingKeywordCheck final : public Check<PortNamingKeywordCheck, NamingKeywordCheck> {
public:
    using Check::Check;

    bool shouldCheckBlock(const VKBlock* block) const override;
    std::vector<std::string> getNamesToCheck(const VKBlock* block) const override;
};

}  // namespace vkcheck_stelm
