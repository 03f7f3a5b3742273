#pragma once

#include <memory>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// A displayed block name must be placed where the block's orientation
/// leaves room for it.
class DB_0142 final : public RegisteredCheck<DB_0142, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.plenar.db_0142";
    static constexpr char kShortId[] = "db_0142";
    static constexpr char kHelpTitleId[] = "db0142Title";
    static constexpr const char* kCatalogId = kStyleguideCatalog;
    static constexpr BlockReads kReads{Query::Handle, Query::Graphics, Query::Orientation, Query::FullPath};

    DB_0142();

    /// Answers true in every case.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;
    /// Names the offending block by its full path, line breaks shown as blanks.
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr result) override;
};

}  // namespace vkcheck_stelm
