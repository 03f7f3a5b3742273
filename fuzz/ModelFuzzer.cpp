// Model files: bad input must end in a HostError, never in a crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto model = kxhost::parseModel(text, "fuzz.json");
        // Every block of a live model is found by its handle.
        std::size_t blocks = 0;
        model->forEachBlock([&](const VKBlock& block) {
            if (kxhost::blockByHandle(block.getHandle()) != &block) std::abort();
            ++blocks;
        });
        if (blocks != model->blockCount()) std::abort();
    } catch (const kxhost::HostError&) {
    }
    return 0;
}
