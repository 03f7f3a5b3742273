#pragma once

// The resources of a bundle library: a zip archive that, on ELF platforms,
// is appended to the library file with its offsets adjusted (zip -A), so the
// whole file reads as a zip archive.
//
// Private to the framework: its tests and fuzzers reach it through the
// target kxframework_internal. The class is exported for them.

#include <cstdint>
#include <string>
#include <vector>

#include "kxframework/Export.hpp"

namespace kxframework {

struct ResourceEntry {
    enum class Compression { Stored, Deflated, Other };

    std::string name;  // as in the archive; folders end in "/"
    bool isFolder = false;
    Compression compression = Compression::Stored;
    std::uint64_t size = 0;
    std::string data;  // the uncompressed content; empty for folders
};

class KXFRAMEWORK_API BundleArchive {
public:
    /// Bundle resources are small. The sizes the archive's directory declares
    /// are held to these bounds before anything is inflated or allocated, so
    /// a small archive that would inflate to gigabytes is refused unread.
    static constexpr std::uint64_t kMaxEntrySize = std::uint64_t{64} << 20;
    static constexpr std::uint64_t kMaxTotalSize = std::uint64_t{128} << 20;

    /// Reads every entry of the archive of a bundle file. A file without a
    /// readable archive, or one beyond the bounds, is a BundleError naming it.
    explicit BundleArchive(const std::string& bundleFile);

    const std::string& bundleFile() const noexcept { return bundleFile_; }
    /// The entries in archive order.
    const std::vector<ResourceEntry>& entries() const noexcept { return entries_; }
    /// The distinct first path components, in order of appearance.
    std::vector<std::string> topLevelFolders() const;
    /// The entry of that name, or null.
    const ResourceEntry* find(const std::string& name) const noexcept;

private:
    std::string bundleFile_;
    std::vector<ResourceEntry> entries_;
};

}  // namespace kxframework
