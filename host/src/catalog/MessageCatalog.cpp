// Message IDs, locales and the look-up of message texts with their arguments.

#include "i18n/MessageCatalog.hpp"

#include <string>

#include "core/ReplaceableInstance_p.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckProbe.hpp"
#include "kxhost/HostError.hpp"
#include "text/Utf8_p.hpp"

namespace resource_core {

BaseMsgID::BaseMsgID(std::string id, MessageArguments arguments)
    : id_(std::move(id)), arguments_(std::move(arguments)) {}
BaseMsgID::~BaseMsgID() = default;

}  // namespace resource_core

namespace fl::i18n {

namespace {

constexpr const char* kDefaultLocale = "en";

/// The process-wide locale, held like the runtime's other services.
struct GlobalLocale {
    KxLocale locale{kDefaultLocale};
};

}  // namespace

const KxLocale& KxLocale::global() { return kxhost::detail::ReplaceableInstance<GlobalLocale>::get().locale; }

// Changes the shared object in place, so a reference obtained earlier from global() shows the new
// name. An empty name selects the default locale.
void KxLocale::setGlobal(const std::string& name) {
    kxhost::detail::ReplaceableInstance<GlobalLocale>::get().locale.name_ = name.empty() ? kDefaultLocale : name;
}

namespace {

/// The text of a message in `locale`, else in the default locale when `fallBack`; null when neither has it.
const std::u16string* lookUp(const std::string& id, const std::string& locale, bool fallBack) {
    // Reported once per request and before the search, so IDs that are in no catalog are noted
    // too, and a fallback does not count twice.
    kxhost::CheckProbe::getInstance().messageLookedUp(id);
    const kxhost::CatalogStore& store = kxhost::CatalogStore::instance();
    if (const std::u16string* text = store.find(locale, id)) return text;
    // The second search is skipped when the locale is already the default one, as it would only
    // repeat the first.
    if (fallBack && locale != kDefaultLocale) return store.find(kDefaultLocale, id);
    return nullptr;
}

// Returns a copy, so the result does not depend on later changes to the store. An ID found in
// neither place throws a HostError that names the requested locale, even when the default was
// searched as well.
std::u16string resolve(const std::string& id, const resource_core::MessageArguments& arguments,
                       const std::string& locale, bool fallBack) {
    const std::u16string* text = lookUp(id, locale, fallBack);
    if (!text)
        throw kxhost::HostError(kxhost::detail::sanitizeUtf8("message '" + id + "' is in no loaded catalog (locale '" +
                                                             locale + "')"),
                                "kxhost:catalog:unknownMessage");
    // Without arguments the text is returned unformatted, so placeholders such as {0} remain
    // visible in it.
    if (arguments.empty()) return *text;
    return kxhost::formatMessage(*text, arguments);
}

}  // namespace

std::u16string MessageCatalog::get_message(const resource_core::BaseMsgID& message, const KxLocale& locale) {
    return resolve(message.id(), message.arguments(), locale.name(), true);
}

}  // namespace fl::i18n

// Uses the global locale at the time of the call. With `fallBackToDefault` false a message missing
// there throws, although the default locale may have it; get_message above always falls back.
std::u16string MutableBaseMsgID::getMessageFromCatalog(const std::string& id,
                                                       const resource_core::MessageArguments& arguments,
                                                       bool fallBackToDefault) {
    return fl::i18n::resolve(id, arguments, fl::i18n::KxLocale::global().name(), fallBackToDefault);
}

// Only stores the ID and the arguments. Whether a catalog has the message is not checked until its
// text is requested.
std::shared_ptr<resource_core::BaseMsgID> MutableBaseMsgID::getBaseMsgIDPtr(
    const std::string& id, const resource_core::MessageArguments& arguments) {
    return std::make_shared<resource_core::BaseMsgID>(id, arguments);
}
