#pragma once

#include <memory>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// Condition blocks (kConditionTypeCode) must take data type 8 on input port 1
/// (finding a) and have the condition text "u2 ~= 0" (finding b); each finding
/// is a record of its own.
class JC_0141 final : public RegisteredCheck<JC_0141, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.plenar.jc_0141";
    static constexpr char kShortId[] = "jc_0141";
    static constexpr char kHelpTitleId[] = "jc0141Title";

    JC_0141();

    /// Answers false when it added a violation, true otherwise.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;

private:
    /// Adds the record of one finding, with the catalog texts numbered `number`.
    void addFinding(edittimecheck::ResultCollection& violations, const VKBlock& block, const char* resultId,
                    char number) const;
};

}  // namespace vkcheck_stelm
