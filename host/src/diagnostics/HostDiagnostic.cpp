/*
 * Makes a diagnostic with exactly one item from a ready ID and text; the caller owns the released
 * pointer.
 */
#include "kxhost/HostDiagnostic.hpp"

#include <memory>

namespace kxhost {

vksvDiagnostic makeDiagnostic(std::string id, std::u16string message) {
    auto diagnostic = std::make_unique<vksvDiagnosticData>();
    diagnostic->items.emplace_back();
    diagnostic->items.back().id = std::move(id);
    diagnostic->items.back().message = std::move(message);
    return diagnostic.release();
}

}  // namespace kxhost
