/*
 * Runs a derived class's breaksRule on blocks of one type and records a violation when it answers
 * true. The constructor fixes that type and the host flags; checkBlock filters by scope and type
 * first.
 */
#include "checks/common/BlockRuleCheck.hpp"

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/Messages.hpp"

namespace vkcheck_stelm {

BlockRuleCheck::BlockRuleCheck(const Identity& identity)
    : CheckWithMessages(identity.checkId, identity.key, kOrvikCatalog), typeCode_(identity.typeCode) {
    subCheckId = identity.key;
    firstHostFlag = identity.hostFlags != HostFlags::Second;
    if (identity.hostFlags != HostFlags::First) secondHostFlag = true;
    setScopeSettings(kDefaultConfigType);
}

bool BlockRuleCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    const auto [violations, record, inScope] = openBlock(*service, block, RecordMark::SubCheck);
    // breaksRule relies on this filter and is not called for other types.
    if (!inScope || block->getBlockType().typeCode != typeCode_) return true;
    if (!breaksRule(*block)) return true;
    violations->addToResultCollection(record, 0);
    return false;
}

}  // namespace vkcheck_stelm
