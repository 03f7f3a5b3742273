#pragma once

// jc_0247: the length of the names of blocks other than ports and
// subsystems. Only the block type decides: blocks with default names and
// blocks inside charts are judged too.

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/naming/NamingLengthCheck.hpp"

namespace vkcheck_stelm {

class JC_0247 final : public RegisteredCheck<JC_0247, NamingLengthCheck> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0247";
    static constexpr char kShortId[] = "jc_0247";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0247";
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::Name};

    JC_0247();

    bool shouldCheckBlock(const VKBlock* block) const override;
};

}  // namespace vkcheck_stelm
