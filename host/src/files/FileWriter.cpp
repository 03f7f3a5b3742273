#include "kxhost/FileWriter.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "SignalCleanup_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost {

namespace {

const char* const kWriteError = "kxhost:file:write";

// Room for ".<name>.tmp-<suffix>" within the longest file name.
constexpr std::size_t kKeptNameBytes = 200;
constexpr int kNameAttempts = 100;

// A large file's pages start for the disk every this many bytes, while the
// rest is still being made, so that commit's sync waits only for the last.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;

/// What a thing that is there and must not be replaced is, or null for a regular file.
const char* refusedKind(mode_t mode) {
    if (S_ISREG(mode)) return nullptr;
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix(12, ' ');
    for (char& letter : suffix) letter = kLetters[pick(source)];
    return suffix;
}

[[noreturn]] void fail(const std::string& target, const std::string& what, int error) {
    throw HostError(target + ": " + what + ": " + std::strerror(error), kWriteError);
}

/// Whether `name` is there in the folder (then a regular file, or a HostError refuses it), and its status.
bool examine(int folder, const std::string& name, const std::string& target, struct stat& status) {
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return false;
        fail(target, "cannot examine", errno);
    }
    if (const char* kind = refusedKind(status.st_mode))
        throw HostError(target + ": is " + kind + ", not a regular file; it is not replaced" +
                            (S_ISLNK(status.st_mode) ? " (name the file it points to)" : ""),
                        kWriteError);
    return true;
}

}  // namespace

void writeAll(int descriptor, std::string_view data, const std::string& name) {
    while (!data.empty()) {
        const ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(name, "cannot write", errno);
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
}

FileWriter::FileWriter(std::string target) : target_(std::move(target)) {
    const std::filesystem::path path(target_);
    name_ = path.filename().string();
    if (name_.empty() || name_ == "." || name_ == "..")
        throw HostError(target_ + ": names a folder, not a file", kWriteError);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) fail(target_, "cannot open its folder " + folder, errno);
    try {
        createTemporary();
    } catch (...) {
        discard();
        throw;
    }
}

FileWriter::~FileWriter() { discard(); }

void FileWriter::createTemporary() {
    struct stat status {};
    const bool replacing = examine(folder_, name_, target_, status);
    const mode_t mode = replacing ? status.st_mode & 0777 : 0666;

    const std::string stem = "." + name_.substr(0, kKeptNameBytes) + ".tmp-";
    for (int attempt = 0; attempt < kNameAttempts && file_ < 0; ++attempt) {
        const std::string candidate = stem + randomSuffix();
        // Registered before it is made, so that no signal falls between; that
        // a signal then removes another's file of the name is a 1 in 62^12 chance.
        registration_ = detail::registerTemporary(folder_, candidate);
        // A new file only: nothing there is opened, followed or truncated. The umask applies as to any new file.
        file_ = ::openat(folder_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file_ >= 0) {
            temporary_ = candidate;
            continue;
        }
        const int cause = errno;
        detail::unregisterTemporary(registration_);
        registration_ = -1;
        if (cause != EEXIST) fail(target_, "cannot create a file beside it", cause);
    }
    if (file_ < 0) fail(target_, "cannot create a file beside it", EEXIST);
    if (!replacing) return;
    // The owner first, where we may (root may; others may keep a group of theirs): it clears bits fchmod puts back.
    if ((status.st_uid != ::geteuid() || status.st_gid != ::getegid()) &&
        ::fchown(file_, status.st_uid, status.st_gid) != 0 && errno != EPERM)
        fail(target_, "cannot give the new file the owner of the old", errno);
    if (::fchmod(file_, mode) != 0) fail(target_, "cannot give the new file the permissions of the old", errno);
}

void FileWriter::write(std::string_view text) {
    if (file_ < 0) throw HostError(target_ + ": cannot write: the file is closed", kWriteError);
    writeAll(file_, text, target_);
    written_ += text.size();
    if (written_ - writtenBack_ >= kWritebackBytes) startWriteback();
}

void FileWriter::startWriteback() noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
    // Only a start: a failure here shows again in commit's fsync, which waits for all of it.
    ::sync_file_range(file_, static_cast<off_t>(writtenBack_), static_cast<off_t>(written_ - writtenBack_),
                      SYNC_FILE_RANGE_WRITE);
#endif
    writtenBack_ = written_;
}

void FileWriter::commit() {
    if (file_ < 0) throw HostError(target_ + ": cannot write: the file is closed", kWriteError);
    const int file = file_;
    file_ = -1;
    if (::fsync(file) != 0) {
        const int cause = errno;
        ::close(file);
        fail(target_, "cannot write", cause);
    }
    if (::close(file) != 0) fail(target_, "cannot write", errno);
    // What appeared there meanwhile is refused all the same.
    struct stat status {};
    examine(folder_, name_, target_, status);
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) fail(target_, "cannot be replaced", errno);
    temporary_.clear();
    detail::unregisterTemporary(registration_);
    registration_ = -1;
    // The rename lasts only once the folder is on disk; a folder that cannot be synced still holds the file.
    ::fsync(folder_);
    ::close(folder_);
    folder_ = -1;
}

void FileWriter::discard() noexcept {
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    if (!temporary_.empty()) ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
    detail::unregisterTemporary(registration_);
    registration_ = -1;
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace kxhost
