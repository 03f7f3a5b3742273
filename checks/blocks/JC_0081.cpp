#include "checks/blocks/JC_0081.hpp"

#include <cstdint>

#include "checks/common/BlockTypes.hpp"
#include "checks/common/Messages.hpp"

namespace vkcheck_stelm {

JC_0081::JC_0081() : RegisteredCheck(kCheckId, kShortId, kCatalogId) {
    firstHostFlag = true;
    setScopeSettings(kDefaultConfigType);
}

bool JC_0081::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    const auto [violations, record, inScope] = openBlock(*service, block);
    if (!inScope) return true;

    // The two port block types and the number of the parameter each must leave at 0.
    std::int32_t param = 0;
    switch (block->getBlockType().typeCode) {
    case kPortInTypeCode: param = 8; break;
    case kPortTriggerTypeCode: param = 12; break;
    default: return true;
    }
    if (block->getIntParam(param) == 0) return true;

    violations->addToResultCollection(record, 0);
    return false;
}

}  // namespace vkcheck_stelm
