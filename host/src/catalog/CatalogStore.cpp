// The runtime's message store and the loader of catalog files.

#include "kxhost/CatalogStore.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ReplaceableInstance_p.hpp"
#include "files/Files_p.hpp"
#include "json/JsonDocument_p.hpp"
#include "json/JsonReader_p.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"
#include "text/Utf8_p.hpp"

namespace kxhost {

namespace {

using Messages = std::unordered_map<std::string, std::u16string>;

/// Reads one catalog into `into` under "<component>:<catalog>:<key>"; `source`
/// names it in error messages.
void readCatalog(std::string_view text, const std::string& source, const std::string& component,
                 const std::string& catalog, Messages& into) {
    const detail::JsonSource json(source, "kxhost:catalog:invalid");
    const auto document = detail::parseJsonDocument(text, json);
    const detail::TreeCursor root(document, detail::SourceFailure(json));
    root.expect(kxframework::JsonKind::object, "an object of message texts by key");
    const std::string prefix = component + ":" + catalog + ":";
    // A key that is already in `into` is overwritten. For component "a", catalog "b" and key "c"
    // the text is stored under "a:b:c".
    root.forEachMember([&](const std::string& key, const detail::TreeCursor& value) {
        into[prefix + key] = fl::i18n::to_ustring(value.text());
    });
}

std::vector<std::filesystem::path> sortedEntries(const std::filesystem::path& folder, bool folders) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    // With the error_code overloads a failure does not throw but ends the loop; `ec` is checked
    // afterwards, so a partly read folder is reported and not returned as a short list.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        const bool isFolder = it->is_directory(kindError);
        // Only the extension ".json" in exactly this spelling is taken for files; other entries
        // are passed over silently.
        if (folders ? isFolder : (!isFolder && it->path().extension() == ".json")) entries.push_back(it->path());
    }
    if (ec) throw HostError(detail::sanitizeUtf8(folder.string() + ": cannot list folder: " + ec.message()),
                            "kxhost:catalog:unreadable");
    // The order in which a directory is listed is unspecified. Sorting makes the loading order,
    // and with it the first error reported, the same on each run.
    std::sort(entries.begin(), entries.end());
    return entries;
}

struct ArgumentText {
    std::u16string& out;
    void operator()(std::int64_t value) const {
        const std::string digits = std::to_string(value);
        // The digits and the minus sign are ASCII, so each char widens to the same UTF-16 unit.
        out.append(digits.begin(), digits.end());
    }
    void operator()(const std::string& value) const { out += fl::i18n::to_ustring(value); }
    void operator()(const std::u16string& value) const { out += value; }
};

}  // namespace

namespace {
// Shared by all stores, so no two of them ever carry the same generation. It starts at 1 because
// the per-thread cache in find uses 0 for "nothing cached yet".
std::atomic<std::uint64_t> nextGeneration{1};
}  // namespace

// Every record makes three look-ups, so a look-up is one hash, a mask and
// (nearly always) one slot compared: no modulo by a prime bucket count, no
// chain of nodes to chase.
class CatalogStore::Index {
public:
    // The capacity is a power of two, which lets the mask replace a modulo, and at least twice the
    // number of messages: 20 messages double 16 to 32 and then to 64, with mask 63. Colliding
    // entries move on to the next free slot and wrap around at the end.
    explicit Index(const Messages& messages) {
        std::size_t capacity = 16;
        while (capacity < 2 * messages.size()) capacity *= 2;
        slots_.resize(capacity);
        mask_ = capacity - 1;
        for (const auto& [id, text] : messages) {
            const std::size_t hash = hashOf(id);
            std::size_t at = hash & mask_;
            while (slots_[at].text) at = (at + 1) & mask_;
            slots_[at] = Slot{hash, &id, &text};
        }
    }

    const std::u16string* find(std::string_view id) const {
        const std::size_t hash = hashOf(id);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Slot& slot = slots_[at];
            if (!slot.text) return nullptr;
            // The stored hash is compared first, so the texts are compared only when the full
            // hashes agree, not merely the masked bits.
            if (slot.hash == hash && *slot.id == id) return slot.text;
        }
    }

private:
    struct Slot {
        std::size_t hash = 0;
        const std::string* id = nullptr;          // the map's own nodes: stable until the next change
        const std::u16string* text = nullptr;     // null: an empty slot
    };
    static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>{}(id); }

    std::vector<Slot> slots_;  // at most half full, so every probe ends at an empty slot
    std::size_t mask_ = 0;
};

CatalogStore::CatalogStore() : generation_(nextGeneration.fetch_add(1)) {}

// Has to run after each change to the messages: the indexes point into the maps, and the new
// generation makes every thread drop the index pointer it has kept. All locales are rebuilt, so a
// single add costs as much as indexing the whole store.
void CatalogStore::changed() {
    for (auto& [name, locale] : locales_) locale.index = std::make_shared<const Index>(locale.messages);
    generation_ = nextGeneration.fetch_add(1);
}

CatalogStore& CatalogStore::instance() { return detail::ReplaceableInstance<CatalogStore>::get(); }

std::shared_ptr<CatalogStore> CatalogStore::replaceInstance(std::shared_ptr<CatalogStore> store) {
    return detail::ReplaceableInstance<CatalogStore>::replace(std::move(store));
}

// Expects <root>/<locale>/<component>/<catalog>.json and merges the result into what is stored:
// equal IDs are replaced, others stay. A file that cannot be read or parsed throws before the
// store is touched.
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
    for (auto& [locale, messages] : loaded) {
        auto& target = locales_[locale].messages;
        for (auto& [id, text] : messages) target[id] = std::move(text);
    }
    changed();
}

void CatalogStore::loadFile(const std::string& path, const std::string& locale, const std::string& component,
                            const std::string& catalog) {
    parseCatalog(detail::readFile(path), path, locale, component, catalog);
}

// Parses into a local map first, so an invalid text leaves the stored messages and their index as
// they were.
void CatalogStore::parseCatalog(std::string_view json, const std::string& source, const std::string& locale,
                                const std::string& component, const std::string& catalog) {
    Messages messages;
    readCatalog(json, source, component, catalog, messages);
    auto& target = locales_[locale].messages;
    for (auto& [id, text] : messages) target[id] = std::move(text);
    changed();
}

void CatalogStore::add(const std::string& locale, const std::string& id, std::u16string text) {
    locales_[locale].messages[id] = std::move(text);
    changed();
}

// The generation must advance here too, or threads would go on using the index that was just
// freed.
void CatalogStore::clear() {
    locales_.clear();
    changed();
}

// The returned pointer leads into the store and is valid until the next change to it.
const std::u16string* CatalogStore::find(const std::string& locale, const std::string& id) const {
    // Every record asks three times in the same locale: the locale's messages
    // are kept per thread until the store changes.
    struct LastLocale {
        std::uint64_t generation = 0;
        std::string name;
        const Index* index = nullptr;
    };
    thread_local LastLocale last;
    // Comparing the generation also tells stores apart, so an index kept from a replaced store is
    // not used for its successor. An unknown locale is kept as a null index, and a later load is
    // still noticed because it changes the generation.
    if (last.generation != generation_ || last.name != locale) {
        const auto found = locales_.find(locale);
        last.generation = generation_;
        last.name = locale;
        last.index = found == locales_.end() ? nullptr : found->second.index.get();
    }
    return last.index ? last.index->find(id) : nullptr;
}

// Replaces {0}, {1} and so on by the arguments. A placeholder without a matching argument is
// copied as it stands: "{0} in {1}" with the single argument "A" gives "A in {1}". Inserted texts
// are not scanned again, so braces inside an argument stay literal.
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
                // Tested before the multiplication, so the flag is set long before the index could
                // wrap around and match a valid argument by accident. Once set it stays set,
                // whatever the index becomes.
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
        // When no placeholder was recognised only the brace is copied and scanning resumes right
        // behind it, so "{{0}" gives a brace followed by the first argument.
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace kxhost
