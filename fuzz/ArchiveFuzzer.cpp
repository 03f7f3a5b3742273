// Bundle resource archives: bad input must end in a BundleError, never in a
// crash. The archive reader takes a file, so each input is written to one.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "kxframework/BundleError.hpp"

namespace {

/// One file per process, rewritten for every input; memory-backed where the machine has it.
struct ScratchFile {
    std::string path;
    ScratchFile() {
        namespace fs = std::filesystem;
        std::error_code ec;
        const fs::path folder = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = (folder / ("kx-fuzz-archive-" + std::to_string(getpid()) + ".zip")).string();
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFile scratch;
    const std::string& file = scratch.path;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    try {
        const kxframework::BundleArchive archive(file);
        // As the runtime does: the manifest of the bundle's folder.
        for (const auto& folder : archive.topLevelFolders()) {
            if (const auto* manifest = archive.find(folder + "/manifest.json"))
                kxframework::BundleManifest::parse(manifest->data, file);
        }
    } catch (const kxframework::BundleError&) {
    }
    return 0;
}
