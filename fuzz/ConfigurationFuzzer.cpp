// Configuration files: bad input must end in a HostError, never in a crash.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"
#include "kxhost/Managers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    try {
        kxhost::parseConfiguration(text, "fuzz.json");
        // Read back what was stored, the way checks do.
        const auto configuration = manager.getConfiguration(vkcheck::config::DEFAULT_CONFIG);
        for (const auto& id : configuration->checkIds()) {
            const std::u16string checkId = fl::i18n::to_ustring(id);
            configuration->getCheckProperties(checkId);
            configuration->getInputParameterByIndex(checkId, 0);
            configuration->scopeExclusions(id);
        }
    } catch (const kxhost::HostError&) {
    }
    kxhost::clearConfigurations(manager);  // each input starts from an empty store
    return 0;
}
