#pragma once

// The runtime's message store, which the host's catalog look-ups read.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hostapi/Export.hpp"
#include "i18n/MessageCatalog.hpp"

namespace kxhost {

/// All loaded catalogs: locale → message ID → text.
class KXHOST_API CatalogStore {
public:
    CatalogStore();

    static CatalogStore& instance();
    /// Puts another store in place (tests; null: a fresh empty one); returns the one it replaces.
    static std::shared_ptr<CatalogStore> replaceInstance(std::shared_ptr<CatalogStore> store);

    /// Reads every <locale>/<component>/<catalog>.json below `root`, adding to
    /// what is loaded. Bad input is a HostError naming the file and the place.
    void loadDirectory(const std::string& root);
    /// Reads one catalog file for a locale, component and catalog.
    void loadFile(const std::string& path, const std::string& locale, const std::string& component,
                  const std::string& catalog);
    /// The same from JSON text; `source` names it in error messages.
    void parseCatalog(std::string_view json, const std::string& source, const std::string& locale,
                      const std::string& component, const std::string& catalog);
    /// Adds or replaces one message (tests, tools).
    void add(const std::string& locale, const std::string& id, std::u16string text);
    void clear();

    /// The stored text, or null when the locale has no such message. Safe
    /// from several threads while nothing is loaded, added or cleared.
    const std::u16string* find(const std::string& locale, const std::string& id) const;

private:
    using Messages = std::unordered_map<std::string, std::u16string>;
    /// An open-addressing index over one locale's messages, rebuilt on every change.
    class Index;
    struct Locale {
        Messages messages;
        std::shared_ptr<const Index> index;
    };
    void changed();

    std::unordered_map<std::string, Locale> locales_;
    // New with every change, unique across stores: lets a thread keep the
    // messages of the locale it last asked for.
    std::uint64_t generation_;
};

/// Fills {0}, {1}, … of a message text with its arguments.
KXHOST_API std::u16string formatMessage(const std::u16string& text, const resource_core::MessageArguments& arguments);

}  // namespace kxhost
