/*
 * Applies the inherited name-length check to the type codes that jc_0243 and jc_0244 both leave
 * out, so the three don't overlap.
 */
#include "checks/naming/JC_0247.hpp"

#include "checks/common/BlockTypes.hpp"

namespace vkcheck_stelm {

JC_0247::JC_0247() : RegisteredCheck(kCheckId, kShortId) {}

bool JC_0247::shouldCheckBlock(const VKBlock* block) const {
    const std::int32_t typeCode = block->getBlockType().typeCode;
    return !isPortTypeCode(typeCode) && typeCode != kSubsystemTypeCode;
}

}  // namespace vkcheck_stelm
