#include "checks/common/Messages.hpp"

#include <cstdint>
#include <cstring>

#include "checks/common/UniqueHandles.hpp"
#include "diagnostic/Diagnostic.hpp"

namespace vkcheck_stelm {

namespace {

UniqueDiagnostic makeDiagnostic(const std::string& messageId,
                                const resource_core::MessageArguments& arguments) {
    return UniqueDiagnostic(
        vksvCreateDiagnostic(MutableBaseMsgID::getBaseMsgIDPtr(messageId, arguments), std::string()));
}

// Position of the first NUL unit, or the size. It runs three times per record,
// so it tests four units per step: the expression is non-zero exactly when one
// of the four 16-bit lanes is zero, and the last loop finds which.
std::size_t firstNul(const std::u16string& text) {
    const char16_t* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint64_t lanes;
        std::memcpy(&lanes, data + i, sizeof lanes);
        if ((lanes - 0x0001000100010001ULL) & ~lanes & 0x8000800080008000ULL) break;
    }
    while (i < size && data[i] != u'\0') ++i;
    return i;
}

}  // namespace

std::u16string catalogText(const std::string& messageId, const resource_core::MessageArguments& arguments) {
    std::u16string text = MutableBaseMsgID::getMessageFromCatalog(messageId, arguments, true);
    if (const std::size_t nul = firstNul(text); nul != text.size()) text.resize(nul);
    return text;
}

std::u16string diagnosticJSONWithCause(const std::string& mainId, const std::string& causeId,
                                       const resource_core::MessageArguments& causeArguments) {
    UniqueDiagnostic main = makeDiagnostic(mainId, {});
    UniqueDiagnostic cause = makeDiagnostic(causeId, causeArguments);
    const std::size_t items = vksvGetNumItemsInDiagnostic(main.get());
    if (cause && vksvGetNumItemsInDiagnostic(cause.get()) > 0 && items > 0) {
        vksvAddCauseToDiagnosticItem(main.get(), items - 1, cause.get());
        cause.release();  // owned by the main diagnostic now
    }
    return vksv::util::serializeDiagnosticToJSON(main.get());
}

std::u16string diagnosticJSON(const std::string& messageId, const resource_core::MessageArguments& arguments) {
    UniqueDiagnostic diagnostic = makeDiagnostic(messageId, arguments);
    return vksv::util::serializeDiagnosticToJSON(diagnostic.get());
}

}  // namespace vkcheck_stelm
