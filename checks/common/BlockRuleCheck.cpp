#include "checks/common/BlockRuleCheck.hpp"

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/Messages.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

BlockRuleCheck::BlockRuleCheck(const Identity& identity)
    : CheckWithMessages(identity.checkId, identity.key, kOrvikCatalog), typeCode_(identity.typeCode) {
    subCheckId = identity.key;
    firstHostFlag = identity.firstHostFlag;
    if (identity.secondHostFlag) secondHostFlag = true;
    setScopeSettings(kDefaultConfigType);
}

bool BlockRuleCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    const std::shared_ptr<edittimecheck::ResultCollection> violations = service->getViolationDB();
    resultdetail::ResultDetailPtr record = createViolationResult(block, getCheckId());
    record->resultHostFlag = true;
    record->setCheckAlgoID(fl::i18n::to_ustring(subCheckId));
    if (!doBlockAndCheckScopeSettingsMatch(block) || block->getBlockType().typeCode != typeCode_) return true;
    if (!breaksRule(*block)) return true;
    violations->addToResultCollection(record, 0);
    return false;
}

}  // namespace vkcheck_stelm
