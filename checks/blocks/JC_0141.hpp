#pragma once

#include <array>
#include <memory>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/Messages.hpp"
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
    static constexpr const char* kCatalogId = kStyleguideCatalog;
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::CompiledTypes, Query::TextParam,
                                       Query::FullPath};
    /// Each finding has its own result ID and catalog texts.
    static constexpr std::array<ResultRule, 2> kResults{{
        {"jc_0141_a", "jc_0141_description1", "jc_0141_rec_action1"},
        {"jc_0141_b", "jc_0141_description2", "jc_0141_rec_action2"},
    }};

    JC_0141();

    /// Answers false when it added a violation, true otherwise.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;

private:
    /// Adds the record of one finding, with the catalog texts numbered `number`.
    void addFinding(edittimecheck::ResultCollection& violations, const VKBlock& block, const char* resultId,
                    char number) const;
};

}  // namespace vkcheck_stelm
