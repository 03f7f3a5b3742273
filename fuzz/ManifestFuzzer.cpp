// Bundle manifests: bad input must end in a BundleError, never in a crash.

#include <cstddef>
#include <cstdint>
#include <string>

#include "BundleManifest.hpp"
#include "kxframework/BundleError.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        kxframework::BundleManifest::parse(text, "fuzz.so");
    } catch (const kxframework::BundleError&) {
    }
    return 0;
}
