/*
 * Loads the resources of a bundle library into memory from the zip archive that libzip finds in
 * the file. The constructor does all the reading: it opens the archive, turns a refusal into a
 * BundleError, has directoryWithinBounds judge the declared sizes, and then copies the content of
 * the entries into entries_. The archive is closed again when the constructor ends, so the lookups
 * search entries_ alone and touch no file.
 */
#include "BundleArchive.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>

#include "kxframework/BundleError.hpp"

namespace kxframework {

namespace {

// The text belongs to the zip_error_t, so it is copied into a string before zip_error_fini frees
// it.
std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Discarding rather than closing frees the handle without any attempt to write the archive back.
struct ArchiveCloser {
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

ResourceEntry::Compression compressionOf(zip_uint16_t method) {
    switch (method) {
        case ZIP_CM_STORE: return ResourceEntry::Compression::Stored;
        case ZIP_CM_DEFLATE: return ResourceEntry::Compression::Deflated;
        default: return ResourceEntry::Compression::Other;
    }
}

/// Whether the end of the file holds a zip end-of-central-directory record,
/// that is, an archive libzip refused: appended without adjusted offsets.
bool endsWithZipDirectory(const std::string& file) {
    // Opening at the end makes tellg() below return the file size.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 22 + 0xFFFF);  // record plus longest comment
    std::string bytes(static_cast<std::size_t>(tail), '\0');
    in.seekg(size - tail);
    in.read(bytes.data(), tail);
    return bytes.rfind(std::string("PK\x05\x06", 4)) != std::string::npos;
}

/// The archive's directory, once its declared sizes are within the bounds:
/// they are judged before any entry is read.
std::vector<zip_stat_t> directoryWithinBounds(zip_t* archive, const std::string& bundleFile) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<zip_stat_t> stats(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < stats.size(); ++index) {
        zip_stat_t& stat = stats[index];
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0)
            throw BundleError(bundleFile, std::string("its resource archive cannot be read: ") + zip_strerror(archive));
        const std::string name = stat.name ? stat.name : "";
        if (stat.size > BundleArchive::kMaxEntrySize)
            throw BundleError(bundleFile, "resource " + name + " declares " + std::to_string(stat.size) +
                                              " bytes; a bundle resource holds at most " +
                                              std::to_string(BundleArchive::kMaxEntrySize) + " bytes");
        total += stat.size;  // no overflow: each term is bounded and the sum stops at the bound
        // With a bound of 128 MiB, two entries of 64 MiB pass, as the total equals the bound; a
        // third brings it to 192 MiB and is refused.
        if (total > BundleArchive::kMaxTotalSize)
            throw BundleError(bundleFile, "its resources declare at least " + std::to_string(total) +
                                              " bytes in all (counted up to resource " + name +
                                              "); a bundle's resources hold at most " +
                                              std::to_string(BundleArchive::kMaxTotalSize) + " bytes");
    }
    // The name pointer in each stat belongs to libzip, so the list is usable only while the
    // archive is open.
    return stats;
}

}  // namespace

BundleArchive::BundleArchive(const std::string& bundleFile) : bundleFile_(bundleFile) {
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(bundleFile.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        // The same code covers two cases, so the probe for the record must come before the plainer
        // message below.
        if (code == ZIP_ER_NOZIP && endsWithZipDirectory(bundleFile))
            throw BundleError(bundleFile,
                              "its resource archive is appended but its offsets are not adjusted (run zip -A on the "
                              "file after appending)");
        if (code == ZIP_ER_NOZIP)
            throw BundleError(bundleFile,
                              "holds no resource archive (a bundle library carries a zip archive appended to it "
                              "with its offsets adjusted by zip -A)");
        throw BundleError(bundleFile, "its resource archive cannot be read: " + zipErrorText(code));
    }

    const std::vector<zip_stat_t> stats = directoryWithinBounds(archive.get(), bundleFile);
    for (std::size_t index = 0; index < stats.size(); ++index) {
        const zip_stat_t& stat = stats[index];
        ResourceEntry entry;
        entry.name = stat.name ? stat.name : "";
        entry.isFolder = !entry.name.empty() && entry.name.back() == '/';
        entry.compression = compressionOf(stat.comp_method);
        entry.size = stat.size;
        // A folder keeps its declared size but gets no data; an empty file is not opened at all.
        if (!entry.isFolder && stat.size > 0) {
            // Declared inside the loop, so each entry is closed before the next one opens and
            // before the archive is discarded.
            std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(archive.get(), index, 0));
            if (!file)
                throw BundleError(bundleFile, "resource " + entry.name + " cannot be read: " +
                                                  zip_strerror(archive.get()));
            entry.data.resize(static_cast<std::size_t>(stat.size));
            const zip_int64_t read = zip_fread(file.get(), entry.data.data(), stat.size);
            // A short read is a failure too, so the data of a file that is kept is exactly as long
            // as its declared size.
            if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size)
                throw BundleError(bundleFile, "resource " + entry.name + " cannot be read: " +
                                                  zip_file_strerror(file.get()));
        }
        entries_.push_back(std::move(entry));
    }
}

// Entries "a/x", "b/" and "a/c/y" give "a" and "b"; the linear search keeps the order of
// appearance, where a set would sort.
std::vector<std::string> BundleArchive::topLevelFolders() const {
    std::vector<std::string> folders;
    for (const auto& entry : entries_) {
        const auto slash = entry.name.find('/');
        if (slash == std::string::npos) continue;  // a file at the top, in no folder
        std::string folder = entry.name.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

// The match is exact, so a folder is found only with its trailing "/". The pointer leads into
// entries_ and must not outlive it.
const ResourceEntry* BundleArchive::find(const std::string& name) const noexcept {
    for (const auto& entry : entries_)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace kxframework
