#include "checks/blocks/JC_0610.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "checks/common/BlockTypes.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

std::string inputsText(const VKBlock& block) {
    return scl::string::cvt_ustring_string(vkobject::block::getParamAsStr(&block, "Inputs"), false);
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isOperator(char c) { return c == '*' || c == '/'; }

/// Whether the whole text is at least `minimum` characters of one class: the
/// full match of "[class]{minimum,}". A plain scan, because a regex engine that
/// backtracks per character overflows the stack on long texts.
template <class InClass>
bool consistsOf(const std::string& text, std::size_t minimum, InClass inClass) {
    return text.size() >= minimum && std::all_of(text.begin(), text.end(), inClass);
}

}  // namespace

JC_0610_A::JC_0610_A() : Check({JC_0610::kCheckId, kKey, kOperatorTypeCode, HostFlags::First}) {}

bool JC_0610_A::breaksRule(const VKBlock& block) const {
    const std::string inputs = inputsText(block);
    return !inputs.empty() && inputs.front() == '/';
}

JC_0610_B::JC_0610_B() : Check({JC_0610::kCheckId, kKey, kOperatorTypeCode, HostFlags::First}) {}

bool JC_0610_B::breaksRule(const VKBlock& block) const {
    // A number is one or more ASCII digits and nothing else; numbers are
    // compared as text, so "01" is not "1".
    const std::string inputs = inputsText(block);
    if (consistsOf(inputs, 1, isAsciiDigit)) return inputs != "1" && inputs != "2";
    return consistsOf(inputs, 3, isOperator);
}

JC_0610::JC_0610() : CompositeCheck(kCheckId) { firstHostFlag = true; }

}  // namespace vkcheck_stelm
