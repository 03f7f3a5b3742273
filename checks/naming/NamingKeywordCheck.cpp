#include "checks/naming/NamingKeywordCheck.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "checks/common/UniqueHandles.hpp"
#include "scripting/ScriptBridge.hpp"

namespace vkcheck_stelm {

namespace {

constexpr char kKeywordFunction[] = "Quorel.Utils.isaKeyword";

UniqueArray makeArgument(std::string_view name) {
    UniqueArray argument(matrix::create(name.data(), name.size()));
    if (!argument) {
        const std::array<std::size_t, 2> empty{0, 0};
        argument.reset(matrix::detail::do_create_numeric(empty.size(), empty.data(), cxDOUBLE_CLASS, cxREAL));
    }
    return argument;
}

/// Whether the host's script function answers a logical true for the name.
/// Any failure (an error from the bridge, an exception, no result or a result
/// of another class) counts as no keyword.
bool isScriptKeyword(std::string_view name) noexcept {
    try {
        UniqueArray argument = makeArgument(name);
        std::array<cxArray*, 1> arguments{argument.get()};
        cxArray* rawResult = nullptr;
        const UniqueDiagnostic error(
            vksvFEVAL_NoThrow(1, &rawResult, 1, arguments.data(), kKeywordFunction, nullptr, true, nullptr));
        const UniqueArray result(rawResult);
        const cxArray* answer = result.get();
        return !error && answer && answer->classID == cxLOGICAL_CLASS && cxIsLogicalScalarTrue(answer);
    } catch (...) {
        return false;
    }
}

}  // namespace

NamingKeywordCheck::NamingKeywordCheck(std::string checkId, std::string ruleId)
    : NamingRuleCheck(std::move(checkId), std::move(ruleId)) {}

bool NamingKeywordCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    reportBrokenNames(*service, block, isScriptKeyword);
    return true;
}

}  // namespace vkcheck_stelm
