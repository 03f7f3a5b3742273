/*
 * Restricts the inherited name-length check to the port type codes 70, 71 and 94.
 */
#include "checks/naming/JC_0244.hpp"

#include "checks/common/BlockTypes.hpp"

namespace vkcheck_stelm {

JC_0244::JC_0244() : RegisteredCheck(kCheckId, kShortId) {}

bool JC_0244::shouldCheckBlock(const VKBlock* block) const {
    return isPortTypeCode(block->getBlockType().typeCode);
}

}  // namespace vkcheck_stelm
