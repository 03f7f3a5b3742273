#pragma once

// A temporary installation root, with or without the guideline package, set
// as the host's root for the test's lifetime.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "kxhost/InstallationRoot.hpp"
#include "text/Text.hpp"

namespace kxtest {

class PackageRoot {
public:
    PackageRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxplugin-root-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        kxhost::setInstallationRoot(path_.string());
    }
    ~PackageRoot() {
        kxhost::setInstallationRoot("");
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PackageRoot(const PackageRoot&) = delete;
    PackageRoot& operator=(const PackageRoot&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }

    /// Creates toolbox/vkcheck/styleguide/+vkcheck/+orvik below the root.
    void installPackage() const {
        std::filesystem::create_directories(path_ / "toolbox" / "vkcheck" / "styleguide" / "+vkcheck" / "+orvik");
    }

    /// Makes the host see the root as `text` (for roots written another way).
    static void useRootText(const std::string& text) { kxhost::setInstallationRoot(text); }

private:
    std::filesystem::path path_;
};

}  // namespace kxtest
