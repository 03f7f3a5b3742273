/*
 * Judges data-port blocks by three separate rules, each a sub-check whose breaksRule looks only at
 * the block it is given. Rules A and C split on portOrderIsSpecified: A can report only when
 * indices are not specified, C only when they are, so no block breaks both. B looks at the first
 * entry's attribute code alone.
 */
#include "checks/blocks/JC_0630.hpp"

#include <cstdint>
#include <string>

#include "checks/common/BlockTypes.hpp"

namespace vkcheck_stelm {

namespace {

constexpr char16_t kSpecifyIndices[] = u"Specify indices";

bool portOrderIsSpecified(const VKBlock& block) {
    return vkobject::block::getParamAsStr(&block, "DataPortOrder") == kSpecifyIndices;
}

}  // namespace

JC_0630_A::JC_0630_A() : Check({JC_0630::kCheckId, kKey, kDataPortTypeCode, HostFlags::FirstAndSecond}) {}

bool JC_0630_A::breaksRule(const VKBlock& block) const {
    if (portOrderIsSpecified(block)) return false;
    // Compared as text, so only exactly "1" counts as a single input.
    return vkobject::block::getParamAsStr(&block, "Inputs") == u"1";
}

JC_0630_B::JC_0630_B() : Check({JC_0630::kCheckId, kKey, kDataPortTypeCode, HostFlags::Second}) {}

bool JC_0630_B::breaksRule(const VKBlock& block) const {
    const VKBlockEntry* entry = block.getFirstEntry();
    if (entry == nullptr) return false;  // no attribute code to judge
    const std::int32_t code = entry->attributeCode;
    return code != 3 && code != 5 && code != 7;
}

JC_0630_C::JC_0630_C() : Check({JC_0630::kCheckId, kKey, kDataPortTypeCode, HostFlags::FirstAndSecond}) {}

bool JC_0630_C::breaksRule(const VKBlock& block) const {
    if (!portOrderIsSpecified(block)) return false;
    const std::u16string portForDefault = vkobject::block::getParamAsStr(&block, "DataPortForDefault");
    const std::u16string diagnosticForDefault = vkobject::block::getParamAsStr(&block, "DiagnosticForDefault");
    // Either mismatch is enough: "Additional data port" with a diagnostic other than "None" is
    // still reported.
    return portForDefault != u"Additional data port" || diagnosticForDefault != u"None";
}

JC_0630::JC_0630() : CompositeCheck(kCheckId) {
    firstHostFlag = false;
    secondHostFlag = true;
}

}  // namespace vkcheck_stelm
