#pragma once

// jc_0244: the length of port names. Only the block type decides: blocks
// with default names and blocks inside charts are judged too.

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/naming/NamingLengthCheck.hpp"

namespace vkcheck_stelm {

class JC_0244 final : public RegisteredCheck<JC_0244, NamingLengthCheck> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0244";
    static constexpr char kShortId[] = "jc_0244";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0244";
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::Name};

    JC_0244();

    bool shouldCheckBlock(const VKBlock* block) const override;
};

}  // namespace vkcheck_stelm
