#pragma once

// jc_0243: the length of subsystem names. Only the block type decides:
// blocks with default names and blocks inside charts are judged too.

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/naming/NamingLengthCheck.hpp"

namespace vkcheck_stelm {

class JC_0243 final : public RegisteredCheck<JC_0243, NamingLengthCheck> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0243";
    static constexpr char kShortId[] = "jc_0243";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0243";
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::Name};

    JC_0243();

    bool shouldCheckBlock(const VKBlock* block) const override;
};

}  // namespace vkcheck_stelm
