#pragma once

#include <memory>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// In-port and trigger-port blocks (kPortInTypeCode, kPortTriggerTypeCode) must
/// leave their port parameter (number 8 and 12 respectively) at 0.
class JC_0081 final : public RegisteredCheck<JC_0081, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.plenar.jc_0081";
    static constexpr char kShortId[] = "jc_0081";
    static constexpr char kHelpTitleId[] = "jc0081Title";
    static constexpr const char* kCatalogId = kStyleguideCatalog;
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::IntParam, Query::FullPath};

    JC_0081();

    /// Answers false when it added a violation, true otherwise.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;
};

}  // namespace vkcheck_stelm
