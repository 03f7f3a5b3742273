#include "checks/common/Messages.hpp"

#include "diagnostic/Diagnostic.hpp"

namespace vkcheck_stelm {

namespace {

kxhost::UniqueDiagnostic makeDiagnostic(const std::string& messageId,
                                        const resource_core::MessageArguments& arguments) {
    return kxhost::UniqueDiagnostic(
        vksvCreateDiagnostic(MutableBaseMsgID::getBaseMsgIDPtr(messageId, arguments), std::string()));
}

}  // namespace

std::u16string catalogText(const std::string& messageId) {
    std::u16string text = MutableBaseMsgID::getMessageFromCatalog(messageId, {}, true);
    if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    return text;
}

std::u16string diagnosticJSONWithCause(const std::string& mainId, const std::string& causeId,
                                       const resource_core::MessageArguments& causeArguments) {
    kxhost::UniqueDiagnostic main = makeDiagnostic(mainId, {});
    kxhost::UniqueDiagnostic cause = makeDiagnostic(causeId, causeArguments);
    const std::size_t items = vksvGetNumItemsInDiagnostic(main.get());
    if (cause && vksvGetNumItemsInDiagnostic(cause.get()) > 0 && items > 0) {
        vksvAddCauseToDiagnosticItem(main.get(), items - 1, cause.get());
        cause.release();  // owned by the main diagnostic now
    }
    return vksv::util::serializeDiagnosticToJSON(main.get());
}

std::u16string diagnosticJSON(const std::string& messageId, const resource_core::MessageArguments& arguments) {
    kxhost::UniqueDiagnostic diagnostic = makeDiagnostic(messageId, arguments);
    return vksv::util::serializeDiagnosticToJSON(diagnostic.get());
}

}  // namespace vkcheck_stelm
