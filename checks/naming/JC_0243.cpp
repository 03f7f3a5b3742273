/*
 * Restricts the inherited name-length check to blocks with the subsystem type code, 139.
 */
#include "checks/naming/JC_0243.hpp"

#include "checks/common/BlockTypes.hpp"

namespace vkcheck_stelm {

JC_0243::JC_0243() : RegisteredCheck(kCheckId, kShortId) {}

bool JC_0243::shouldCheckBlock(const VKBlock* block) const {
    return block->getBlockType().typeCode == kSubsystemTypeCode;
}

}  // namespace vkcheck_stelm
