#include "Files_p.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kxhost/HostError.hpp"
#include "kxhost/Parallel.hpp"
#include "text/Utf8_p.hpp"

namespace kxhost::detail {

namespace {

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw HostError(sanitizeUtf8(path + ": " + what), "kxhost:file:unreadable");
}

[[noreturn]] void failed(const std::string& path, const char* doing, int error) {
    unreadable(path, std::string(doing) + ": " + std::strerror(error));
}

/// From this size a file is read in pieces of kReadPiece, on several threads when given.
constexpr std::size_t kParallelReadBytes = std::size_t{16} << 20;
constexpr std::size_t kReadPiece = std::size_t{4} << 20;

/// Faults the pages of [data, data + size) in on `workers` threads, so that the
/// kernel's first touch of fresh memory is shared out instead of falling on the
/// one thread that fills it. Where the kernel cannot, they are touched as used.
void populate(char* data, std::size_t size, unsigned workers) {
#ifdef MADV_POPULATE_WRITE
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (end <= begin) return;
    const std::size_t pieces = (end - begin + kReadPiece - 1) / kReadPiece;
    parallelFor(pieces, workers, [&](std::size_t i, unsigned) {
        const std::uintptr_t first = begin + i * kReadPiece;
        ::madvise(reinterpret_cast<void*>(first), std::min<std::uintptr_t>(kReadPiece, end - first),
                  MADV_POPULATE_WRITE);
    });
#else
    (void)data, (void)size, (void)workers;
#endif
}

/// Closes the descriptor when the read is over, however it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { ::close(fd_); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

/// Only a regular file has a size to read up to: a device or a pipe may never
/// end (/dev/zero), and a folder holds no text.
void requireRegular(const std::string& path, const struct stat& status) {
    if (S_ISDIR(status.st_mode)) unreadable(path, "is a folder, not a file");
    if (!S_ISREG(status.st_mode)) unreadable(path, "not a regular file");
}

}  // namespace

std::string readFile(const std::string& path, std::size_t padding, unsigned jobs) {
    struct stat status {};
    // Looked at before it is opened: opening a FIFO waits for a writer.
    if (::stat(path.c_str(), &status) != 0) failed(path, "cannot open file", errno);
    requireRegular(path, status);
    // Non-blocking, in case the path names something else by the time it is opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) failed(path, "cannot open file", errno);
    const Descriptor file(fd);
    if (::fstat(file.get(), &status) != 0) failed(path, "cannot read file", errno);
    requireRegular(path, status);

    // The file as long as it was when opened: one that grows meanwhile is read no further.
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string content;
    content.reserve(size + padding);
    const std::size_t pieces = size < kParallelReadBytes ? 1 : (size + kReadPiece - 1) / kReadPiece;
    const unsigned workers = workersFor(pieces, jobs);
    if (workers > 1) populate(content.data(), size, workers);
    content.resize(size);
    const auto pieceEnd = [&](std::size_t i) { return pieces == 1 ? size : std::min(size, (i + 1) * kReadPiece); };
    // Each piece ends where it was read up to; a file that shrank ends at the first short piece.
    std::vector<std::size_t> ends(pieces);
    parallelFor(pieces, workers, [&](std::size_t i, unsigned) {
        const std::size_t first = i * kReadPiece, last = pieceEnd(i);
        std::size_t done = first;
        while (done < last) {
            const ssize_t n = ::pread(file.get(), content.data() + done, last - done, static_cast<off_t>(done));
            if (n == 0) break;  // it shrank
            if (n < 0) {
                if (errno == EINTR) continue;
                failed(path, "cannot read file", errno);
            }
            done += static_cast<std::size_t>(n);
        }
        ends[i] = done;
    });
    std::size_t done = size;
    for (std::size_t i = 0; i < pieces; ++i) {
        if (ends[i] < pieceEnd(i)) {
            done = ends[i];
            break;
        }
    }
    content.resize(done);
    return content;
}

}  // namespace kxhost::detail
