#include "MergeInput.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "kxhost/JsonDocument.hpp"

namespace vkcheck {

namespace {

using Json = JsonStream::Json;

[[noreturn]] void failFile(const std::string& file, const std::string& what) {
    throw std::runtime_error(file + ": " + what);
}

std::string systemError(const char* doing) { return std::string(doing) + ": " + std::strerror(errno); }

/// A FIFO would block the open until a writer comes, a device may never end:
/// anything but a regular file is refused as soon as its kind is known.
void requireRegularFile(const std::string& file, const struct stat& status) {
    if (S_ISREG(status.st_mode)) return;
    const char* kind = S_ISDIR(status.st_mode)                              ? "a folder"
                       : S_ISFIFO(status.st_mode)                           ? "a FIFO"
                       : S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode) ? "a device"
                       : S_ISSOCK(status.st_mode)                           ? "a socket"
                                                                            : "no regular file";
    failFile(file, std::string("is ") + kind + ", not a report file");
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

/// The whole file, in one buffer of its size: a stream copied through a
/// string stream costs several times the file at its peak.
std::string readRegularFile(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) failFile(file, systemError("cannot read the report"));
    requireRegularFile(file, status);
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) failFile(file, systemError("cannot open the report"));
    if (::fstat(fd.get(), &status) != 0) failFile(file, systemError("cannot read the report"));
    requireRegularFile(file, status);  // the name may have been given to another file meanwhile
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    char more[1 << 16];  // for a file that grew after fstat
    for (;;) {
        const bool inText = filled < text.size();
        char* into = inText ? text.data() + filled : more;
        const ssize_t n = ::read(fd.get(), into, inText ? text.size() - filled : sizeof more);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            failFile(file, systemError("cannot read the report"));
        }
        if (!inText) text.append(more, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return text;
}

}  // namespace

Json readReportFile(const std::string& file) {
    return kxhost::parseJsonText(readRegularFile(file), file, "vkcheck:merge:report");
}

void ReportFailure::fail(const std::string& path, std::string_view problem) const {
    failFile(*file, path.empty() ? std::string(problem) : path + ": " + std::string(problem));
}

}  // namespace vkcheck
