#include "Files_p.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kxhost/HostError.hpp"
#include "text/Utf8_p.hpp"

namespace kxhost::detail {

namespace {

[[noreturn]] void unreadable(const std::string& path, const std::string& what) {
    throw HostError(sanitizeUtf8(path + ": " + what), "kxhost:file:unreadable");
}

[[noreturn]] void failed(const std::string& path, const char* doing, int error) {
    unreadable(path, std::string(doing) + ": " + std::strerror(error));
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

std::string readFile(const std::string& path, std::size_t padding) {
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
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size) + padding);
    content.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::read(file.get(), content.data() + done, content.size() - done);
        if (n == 0) break;  // it shrank
        if (n < 0) {
            if (errno == EINTR) continue;
            failed(path, "cannot read file", errno);
        }
        done += static_cast<std::size_t>(n);
    }
    content.resize(done);
    return content;
}

}  // namespace kxhost::detail
