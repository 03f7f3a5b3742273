#include "checks/blocks/JC_0610.hpp"

#include <cstdint>
#include <regex>
#include <string>

#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

constexpr std::int32_t kOperatorBlockType = 104;

std::string inputsText(const VKBlock& block) {
    return scl::string::cvt_ustring_string(vkobject::block::getParamAsStr(&block, "Inputs"), false);
}

}  // namespace

JC_0610_A::JC_0610_A() : Check({JC_0610::kCheckId, kKey, kOperatorBlockType, true, false}) {}

bool JC_0610_A::breaksRule(const VKBlock& block) const {
    const std::string inputs = inputsText(block);
    return !inputs.empty() && inputs.front() == '/';
}

JC_0610_B::JC_0610_B() : Check({JC_0610::kCheckId, kKey, kOperatorBlockType, true, false}) {}

bool JC_0610_B::breaksRule(const VKBlock& block) const {
    // Compiled once: the walk calls this for every block of the type.
    static const std::regex number(R"(^\d+$)", std::regex::ECMAScript);
    static const std::regex operatorRun(R"([\*/]{3,})", std::regex::ECMAScript);

    const std::string inputs = inputsText(block);
    if (std::regex_match(inputs, number)) return inputs != "1" && inputs != "2";
    return std::regex_match(inputs, operatorRun);
}

JC_0610::JC_0610() : CompositeCheck(kCheckId) { firstHostFlag = true; }

}  // namespace vkcheck_stelm
