#pragma once

// Parts of the runtime put in place for one test's lifetime: catalog texts
// and script functions.

#include <optional>
#include <string>
#include <utility>

#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ScriptFunctions.hpp"
#include "scripting/ScriptBridge.hpp"
#include "text/Text.hpp"

namespace kxtest {

/// Puts a message text in place for the test's lifetime. A message that was
/// not there stays afterwards (the store cannot drop one): give such
/// messages IDs of the test's own.
class ScopedMessage {
public:
    ScopedMessage(std::string id, std::u16string text) : id_(std::move(id)) {
        auto& store = kxhost::CatalogStore::instance();
        if (const std::u16string* old = store.find(locale(), id_)) previous_ = *old;
        store.add(locale(), id_, std::move(text));
    }
    ~ScopedMessage() {
        if (previous_) kxhost::CatalogStore::instance().add(locale(), id_, *previous_);
    }
    ScopedMessage(const ScopedMessage&) = delete;
    ScopedMessage& operator=(const ScopedMessage&) = delete;

private:
    static const std::string& locale() { return fl::i18n::KxLocale::global().name(); }
    std::string id_;
    std::optional<std::u16string> previous_;
};

/// Puts a substitute for the host's keyword function in place for the
/// test's lifetime.
class ScopedKeywordFunction {
public:
    static constexpr char kName[] = "Quorel.Utils.isaKeyword";

    explicit ScopedKeywordFunction(kxhost::ScriptFunction function) {
        kxhost::ScriptFunctions::instance().set(kName, std::move(function));
    }
    ~ScopedKeywordFunction() { kxhost::ScriptFunctions::instance().reset(); }
    ScopedKeywordFunction(const ScopedKeywordFunction&) = delete;
    ScopedKeywordFunction& operator=(const ScopedKeywordFunction&) = delete;

    /// The host's own function, for substitutes that only watch the calls.
    static kxhost::ScriptFunction builtIn() {
        kxhost::ScriptFunctions::instance().reset();
        return *kxhost::ScriptFunctions::instance().find(kName);
    }
};

/// The text of a character argument of a script call.
inline std::string argumentText(cxArray* const* prhs) {
    return fl::i18n::to_string(vksvGetUStringFromCxArray(prhs[0], 0, 0));
}

}  // namespace kxtest
