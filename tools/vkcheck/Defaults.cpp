#include "Defaults.hpp"

#include <filesystem>
#include <system_error>

namespace vkcheck {

namespace {

namespace fs = std::filesystem;

/// The folder of the running executable; empty when it cannot be told.
fs::path executableFolder() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

/// `installed` (relative to the executable's folder) when it exists, else `built`.
std::string pick(const fs::path& bin, const fs::path& installed, const std::string& built) {
    if (!bin.empty()) {
        std::error_code error;
        const fs::path candidate = (bin / installed).lexically_normal();
        if (fs::exists(candidate, error)) return candidate.string();
    }
    return built;
}

}  // namespace

DefaultPaths findDefaultPaths() {
    const fs::path bin = executableFolder();
    const fs::path data = KX_DATA_FROM_BIN;
    const fs::path lib = KX_LIB_FROM_BIN;
    const std::string resources = KX_BUILD_RESOURCES_DIR;

    DefaultPaths paths;
    paths.catalogs = pick(bin, data / "catalogs", resources + "/catalogs");
    paths.configuration = pick(bin, data / "config" / "default.json", resources + "/config/default.json");
    paths.root = pick(bin, data / "root", resources + "/root");
    paths.bundle = pick(bin, lib / KX_BUNDLE_FILE_NAME, KX_BUILD_BUNDLE);
    return paths;
}

}  // namespace vkcheck
