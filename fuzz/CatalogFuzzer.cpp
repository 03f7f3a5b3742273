// Message catalogs: bad input must end in a HostError, never in a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/HostError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto& store = kxhost::CatalogStore::instance();
    try {
        store.parseCatalog(text, "fuzz.json", "en", "Fuzz", "fuzz");
    } catch (const kxhost::HostError&) {
    }
    store.clear();
    return 0;
}
