#pragma once

// The host's diagnostics: a diagnostic is a list of items, each with its
// message ID, its text and the diagnostics that caused it. Handles are owned
// pointers: discard them, or hand them to a parent as a cause.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "i18n/MessageCatalog.hpp"
#include "hostapi/Export.hpp"

struct vksvDiagnosticItem;

struct vksvDiagnosticData {
    std::vector<vksvDiagnosticItem> items;
};

struct vksvDiagnosticItem {
    std::string id;
    std::u16string message;
    std::string context;  // the narrow text given at creation; empty for most
    std::vector<std::unique_ptr<vksvDiagnosticData>> causes;
};

using vksvDiagnostic = vksvDiagnosticData*;

/// One item with the message's text; no item when the text is empty. A
/// message ID that no catalog holds is a host error.
KXHOST_API vksvDiagnostic vksvCreateDiagnostic(const std::shared_ptr<resource_core::BaseMsgID>& message,
                                               const std::string& context);
KXHOST_API std::size_t vksvGetNumItemsInDiagnostic(vksvDiagnostic diagnostic);
/// Attaches `cause` to the item at `index`; the diagnostic takes ownership.
/// An index out of range is a host error and leaves `cause` with the caller.
KXHOST_API void vksvAddCauseToDiagnosticItem(vksvDiagnostic diagnostic, std::size_t index, vksvDiagnostic cause);
KXHOST_API void vksvDiscardDiagnostic(vksvDiagnostic diagnostic);
/// A diagnostic describing the exception being handled; call it in a catch clause.
KXHOST_API vksvDiagnostic vksvCreateDiagnosticFromCatchClause();

namespace vksv::util {
/// {"items":[{"id":…,"message":…,"causes":[{"items":[…]}]}]}
KXHOST_API std::u16string serializeDiagnosticToJSON(vksvDiagnostic diagnostic);
}  // namespace vksv::util
