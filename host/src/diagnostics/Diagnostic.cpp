// Diagnostics: creation from catalog messages and exceptions, causes, and
// the JSON form.

#include <exception>

#include <nlohmann/json.hpp>

#include "diagnostic/Diagnostic.hpp"
#include "kxhost/HostDiagnostic.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"

// The caller owns the result and must either pass it to vksvDiscardDiagnostic or attach it as a
// cause. A message whose text comes out empty gives a diagnostic with no items, so there is then
// no index 0 to attach a cause to.
vksvDiagnostic vksvCreateDiagnostic(const std::shared_ptr<resource_core::BaseMsgID>& message,
                                    const std::string& context) {
    if (!message) throw kxhost::HostError("no message given for a diagnostic", "kxhost:diagnostic:noMessage");
    std::u16string text = fl::i18n::MessageCatalog::get_message(*message, fl::i18n::KxLocale::global());
    // Held by a unique_ptr until the release at the end, so an exception while the item is filled
    // does not leak it.
    auto diagnostic = std::make_unique<vksvDiagnosticData>();
    if (!text.empty()) {
        diagnostic->items.emplace_back();
        vksvDiagnosticItem& item = diagnostic->items.back();
        item.id = message->id();
        item.message = std::move(text);
        item.context = context;
    }
    return diagnostic.release();
}

std::size_t vksvGetNumItemsInDiagnostic(vksvDiagnostic diagnostic) {
    return diagnostic ? diagnostic->items.size() : 0;
}

// On success the item takes over `cause`, and the caller must not discard it; after a throw it
// still belongs to the caller. A null cause changes nothing, but the diagnostic and index are
// checked before that.
void vksvAddCauseToDiagnosticItem(vksvDiagnostic diagnostic, std::size_t index, vksvDiagnostic cause) {
    if (!diagnostic) throw kxhost::HostError("no diagnostic given to attach a cause to", "kxhost:diagnostic:null");
    if (index >= diagnostic->items.size())
        throw kxhost::HostError("diagnostic item index " + std::to_string(index) + " is out of range (" +
                                    std::to_string(diagnostic->items.size()) + " items)",
                                "kxhost:diagnostic:indexOutOfRange");
    if (!cause) return;
    // A diagnostic attached to itself would own itself, and toJson would recurse into it without
    // end.
    if (cause == diagnostic)
        throw kxhost::HostError("a diagnostic cannot be its own cause", "kxhost:diagnostic:cycle");
    auto& causes = diagnostic->items[index].causes;
    causes.reserve(causes.size() + 1);  // after this nothing throws: ownership moves only on success
    causes.emplace_back(cause);
}

// Causes go with the items that own them, and null is allowed because deleting it does nothing.
void vksvDiscardDiagnostic(vksvDiagnostic diagnostic) { delete diagnostic; }

// Meant to be called inside a catch block. The current exception is thrown again only to sort it
// by type.
vksvDiagnostic vksvCreateDiagnosticFromCatchClause() {
    const std::exception_ptr current = std::current_exception();
    if (!current) return kxhost::makeDiagnostic("kxhost:error:unknown", u"no exception is being handled");
    try {
        // HostError derives from std::exception, so its handler has to come first; otherwise its
        // own message ID would be lost to the general one.
        std::rethrow_exception(current);
    } catch (const kxhost::HostError& e) {
        return kxhost::makeDiagnostic(e.messageId(), fl::i18n::to_ustring(e.what()));
    } catch (const std::exception& e) {
        return kxhost::makeDiagnostic("kxhost:error:exception", fl::i18n::to_ustring(e.what()));
    } catch (...) {
        return kxhost::makeDiagnostic("kxhost:error:unknown", u"unknown exception");
    }
}

namespace {

// Recurses through the causes, each written in the same form as the top level. Null gives an
// object with an empty `items` array. `causes` is present even when empty, while `context` is left
// out when empty; the ordered type keeps the keys as inserted.
nlohmann::ordered_json toJson(const vksvDiagnosticData* diagnostic) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    if (diagnostic) {
        for (const vksvDiagnosticItem& item : diagnostic->items) {
            nlohmann::ordered_json entry = nlohmann::ordered_json::object();
            entry["id"] = item.id;
            entry["message"] = fl::i18n::to_string(item.message);
            if (!item.context.empty()) entry["context"] = item.context;
            nlohmann::ordered_json causes = nlohmann::ordered_json::array();
            for (const auto& cause : item.causes) causes.push_back(toJson(cause.get()));
            entry["causes"] = std::move(causes);
            items.push_back(std::move(entry));
        }
    }
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    result["items"] = std::move(items);
    return result;
}

}  // namespace

namespace vksv::util {

// Only reads the diagnostic, which stays with the caller. The indent of -1 puts the JSON on a
// single line.
std::u16string serializeDiagnosticToJSON(vksvDiagnostic diagnostic) {
    // Narrow texts (IDs, contexts) that are not valid UTF-8 get U+FFFD rather than an exception.
    const std::string text = toJson(diagnostic).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return fl::i18n::to_ustring(text);
}

}  // namespace vksv::util
