/*
 * Settles where the catalogs, configuration, root, bundle and docs are. For each one, pick takes
 * the first that applies: the path given, the installed path relative to the executable, or the
 * build path fixed at compile time.
 */
#include "Defaults.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vkcheck {

namespace {

namespace fs = std::filesystem;

/// The folder of the running executable; empty when it cannot be told.
fs::path executableFolder() {
    std::error_code error;
    // The link names the real file, so a start through a symlink still yields the executable's own
    // folder.
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : self.parent_path();
}

/// `given`, else `installed` (relative to the executable's folder) when it exists, else `built`.
std::string pick(const std::string& given, const fs::path& bin, const fs::path& installed, const std::string& built) {
    if (!given.empty()) return given;
    if (!bin.empty()) {
        std::error_code error;
        const fs::path candidate = (bin / installed).lexically_normal();
        // Only this candidate is tested for existence; a given path and the built one are returned
        // untested.
        if (fs::exists(candidate, error)) return candidate.string();
    }
    return built;
}

std::string fromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

RunnerPaths resolvePaths(const RunnerPaths& given) {
    const fs::path bin = executableFolder();
    const fs::path data = KX_DATA_FROM_BIN;
    const fs::path lib = KX_LIB_FROM_BIN;
    const std::string resources = KX_BUILD_RESOURCES_DIR;
    // The variable counts as given, so it beats the installed root but not an explicit one. Set
    // but empty, it acts as unset.
    const std::string root = given.root.empty() ? fromEnvironment("VKCHECK_ROOT") : given.root;

    RunnerPaths paths;
    paths.catalogs = pick(given.catalogs, bin, data / "catalogs", resources + "/catalogs");
    paths.configuration =
        pick(given.configuration, bin, data / "config" / "default.json", resources + "/config/default.json");
    paths.root = pick(root, bin, data / "root", resources + "/root");
    paths.bundle = pick(given.bundle, bin, lib / KX_BUNDLE_FILE_NAME, KX_BUILD_BUNDLE);
    paths.docs = pick(given.docs, bin, data / "docs", KX_SOURCE_DOCS_DIR);
    return paths;
}

}  // namespace vkcheck
