// Message catalogs: the store, the loader of catalog files and the look-up
// of messages with their arguments.

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Internal.hpp"
#include "JsonDocument.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CheckProbe.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"

#ifndef KXHOST_SHIPPED_CATALOGS
#error "KXHOST_SHIPPED_CATALOGS must name the shipped catalog folder"
#endif

namespace resource_core {

BaseMsgID::BaseMsgID(std::string id, MessageArguments arguments)
    : id_(std::move(id)), arguments_(std::move(arguments)) {}
BaseMsgID::~BaseMsgID() = default;

}  // namespace resource_core

namespace fl::i18n {

namespace {
// Allocated once and not destroyed, so code that runs during static destruction can still ask for
// the locale.
KxLocale& globalLocale() {
    static auto* locale = new KxLocale("en");
    return *locale;
}
}  // namespace

const KxLocale& KxLocale::global() { return globalLocale(); }

// Changes the one instance in place, so references obtained earlier from global() see the new name
// as well. An empty name goes back to "en".
void KxLocale::setGlobal(const std::string& name) { globalLocale().name_ = name.empty() ? "en" : name; }

}  // namespace fl::i18n

namespace kxhost {

namespace {

constexpr const char* kDefaultLocale = "en";

using Messages = std::unordered_map<std::string, std::u16string>;

/// Reads one catalog into `into` under "<component>:<catalog>:<key>"; `source`
/// names it in error messages.
void readCatalog(std::string_view text, const std::string& source, const std::string& component,
                 const std::string& catalog, Messages& into) {
    const auto document = detail::parseJsonDocument<nlohmann::json>(text, source, "kxhost:catalog:invalid");
    if (!document.is_object())
        throw HostError(detail::sanitizeUtf8(source + ": expected an object of message texts by key"),
                        "kxhost:catalog:invalid");
    const std::string prefix = component + ":" + catalog + ":";
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            std::string where;
            detail::appendKey(where, key);
            throw HostError(detail::sanitizeUtf8(source + ": " + where + ": expected a text"),
                            "kxhost:catalog:invalid");
        }
        // Entries read before a bad value stay in the map when this function throws, so callers
        // pass a map of their own and merge it into the store only after success.
        into[prefix + key] = fl::i18n::to_ustring(value.get_ref<const std::string&>());
    }
}

// Lists either the subfolders or the .json files of a folder, without descending. An entry whose
// kind cannot be determined counts as a file.
std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path& folder, bool folders) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    // A failing increment(ec) ends the loop, so the check of ec after it covers both opening the
    // folder and walking through it.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        const bool isFolder = it->is_directory(kindError);
        if (folders ? isFolder : (!isFolder && it->path().extension() == ".json")) entries.push_back(it->path());
    }
    if (ec) throw HostError(detail::sanitizeUtf8(folder.string() + ": cannot list folder: " + ec.message()),
                            "kxhost:catalog:unreadable");
    // The order of directory iteration is unspecified; sorting makes it the same on every run
    // which broken file is reported first.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace

CatalogStore& CatalogStore::instance() {
    static auto* store = new CatalogStore;
    return *store;
}

void CatalogStore::loadDirectory(const std::string& root) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec))
        throw HostError(detail::sanitizeUtf8(root + ": no such catalog folder"), "kxhost:catalog:unreadable");
    // Everything is read before anything is stored.
    std::vector<std::pair<std::string, Messages>> loaded;
    for (const auto& localeFolder : sortedEntries(root, true)) {
        Messages messages;
        for (const auto& componentFolder : sortedEntries(localeFolder, true)) {
            const std::string component = componentFolder.filename().string();
            for (const auto& file : sortedEntries(componentFolder, false)) {
                const std::string path = file.string();
                readCatalog(detail::readFile(path), path, component, file.stem().string(), messages);
            }
        }
        loaded.emplace_back(localeFolder.filename().string(), std::move(messages));
    }
    // Merges rather than replaces: an id that is already stored gets the new text, and ids that
    // the folder does not mention keep theirs.
    for (auto& [locale, messages] : loaded) {
        auto& target = locales_[locale];
        for (auto& [id, text] : messages) target[id] = std::move(text);
    }
}

// The path doubles as the source name in error messages; locale, component and catalog come from
// the caller and not from the folder layout.
void CatalogStore::loadFile(const std::string& path, const std::string& locale, const std::string& component,
                            const std::string& catalog) {
    parseCatalog(detail::readFile(path), path, locale, component, catalog);
}

void CatalogStore::parseCatalog(std::string_view json, const std::string& source, const std::string& locale,
                                const std::string& component, const std::string& catalog) {
    // Filled completely before the store is touched, so an invalid catalog leaves the loaded
    // messages unchanged.
    Messages messages;
    readCatalog(json, source, component, catalog, messages);
    auto& target = locales_[locale];
    for (auto& [id, text] : messages) target[id] = std::move(text);
}

void CatalogStore::add(const std::string& locale, const std::string& id, std::u16string text) {
    locales_[locale][id] = std::move(text);
}

void CatalogStore::clear() { locales_.clear(); }

// The pointer leads into the store itself. It must not be used after clear(), and adding the same
// id again changes the text behind it.
const std::u16string* CatalogStore::find(const std::string& locale, const std::string& id) const {
    const auto messages = locales_.find(locale);
    if (messages == locales_.end()) return nullptr;
    const auto text = messages->second.find(id);
    return text == messages->second.end() ? nullptr : &text->second;
}

namespace {

// Visitor that appends one argument to the output. Digits and the minus sign are ASCII, so the
// integer case can widen them char by char without a conversion.
struct ArgumentText {
    std::u16string& out;
    void operator()(std::int64_t value) const {
        const std::string digits = std::to_string(value);
        out.append(digits.begin(), digits.end());
    }
    void operator()(const std::string& value) const { out += fl::i18n::to_ustring(value); }
    void operator()(const std::u16string& value) const { out += value; }
};

/// The text of a message in `locale`, else in "en" when `fallBack`; null when neither has it.
const std::u16string* lookUp(const std::string& id, const std::string& locale, bool fallBack) {
    // Reported before the search, so the probe also hears of ids that are in no catalog, and just
    // once when the default locale is tried as well.
    CheckProbe::getInstance().messageLookedUp(id);
    const CatalogStore& store = CatalogStore::instance();
    if (const std::u16string* text = store.find(locale, id)) return text;
    // The comparison avoids a second identical search when the requested locale is already the
    // default one.
    if (fallBack && locale != kDefaultLocale) return store.find(kDefaultLocale, id);
    return nullptr;
}

std::u16string resolve(const std::string& id, const resource_core::MessageArguments& arguments,
                       const std::string& locale, bool fallBack) {
    const std::u16string* text = lookUp(id, locale, fallBack);
    if (!text)
        throw HostError(detail::sanitizeUtf8("message '" + id + "' is in no loaded catalog (locale '" + locale +
                                             "')"),
                        "kxhost:catalog:unknownMessage");
    // Without arguments no placeholder could be filled, so the text is returned as it stands,
    // including something like {0}.
    if (arguments.empty()) return *text;
    return formatMessage(*text, arguments);
}

}  // namespace

// Replaces {n} by argument n, counted from 0: "{0} of {1}" with 3 and 8 gives "3 of 8". A
// placeholder without a matching argument is copied literally. Inserted text goes straight to the
// output and is not scanned again, so an argument containing {1} stays literal.
std::u16string formatMessage(const std::u16string& text, const resource_core::MessageArguments& arguments) {
    std::u16string out;
    out.reserve(text.size() + 16 * arguments.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char16_t c = text[i];
        if (c == u'{') {
            std::size_t j = i + 1;
            std::size_t index = 0;
            bool digits = false, overflow = false;
            while (j < n && text[j] >= u'0' && text[j] <= u'9') {
                // Tested before the multiplication. The unsigned index may wrap on a very long
                // number, but the flag then keeps it from selecting an argument.
                if (index > 100000) overflow = true;
                index = index * 10 + static_cast<std::size_t>(text[j] - u'0');
                digits = true;
                ++j;
            }
            if (digits && !overflow && j < n && text[j] == u'}' && index < arguments.size()) {
                boost::apply_visitor(ArgumentText{out}, arguments[index]);
                i = j + 1;
                continue;
            }
        }
        // Only the brace is copied here and the scan goes on right after it, so "{{0}" yields a
        // brace followed by argument 0.
        out.push_back(c);
        ++i;
    }
    return out;
}

std::string shippedCatalogDirectory() { return KXHOST_SHIPPED_CATALOGS; }

}  // namespace kxhost

namespace fl::i18n {

// Uses the locale given by the caller and always falls back to "en"; an id found in neither throws
// a HostError.
std::u16string MessageCatalog::get_message(const resource_core::BaseMsgID& message, const KxLocale& locale) {
    return kxhost::resolve(message.id(), message.arguments(), locale.name(), true);
}

}  // namespace fl::i18n

std::u16string MutableBaseMsgID::getMessageFromCatalog(const std::string& id,
                                                       const resource_core::MessageArguments& arguments,
                                                       bool fallBackToDefault) {
    // Reads the global locale at the time of the call. Without the fallback, an id missing in that
    // locale throws even if "en" has it.
    return kxhost::resolve(id, arguments, fl::i18n::KxLocale::global().name(), fallBackToDefault);
}

std::shared_ptr<resource_core::BaseMsgID> MutableBaseMsgID::getBaseMsgIDPtr(
    const std::string& id, const resource_core::MessageArguments& arguments) {
    // Nothing is looked up here, so an unknown id shows up only when the message text is
    // requested.
    return std::make_shared<resource_core::BaseMsgID>(id, arguments);
}
