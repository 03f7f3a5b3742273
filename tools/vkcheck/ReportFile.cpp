#include "ReportFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace vkcheck {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& target, const std::string& what, int error) {
    throw std::runtime_error(target + ": " + what + ": " + std::strerror(error));
}

void writeAll(int descriptor, const std::string& text, const std::string& target) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(target, "cannot write the report", errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

void writeStandardOutput(const std::string& text) {
    const std::string target = "standard output";
    std::fflush(stdout);  // nothing else may be pending ahead of the report
    writeAll(STDOUT_FILENO, text, target);
    // A regular file on a full disk may only say so when it is synced.
    struct stat status {};
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && ::fsync(STDOUT_FILENO) != 0 &&
        errno != EINVAL)
        fail(target, "cannot write the report", errno);
}

/// Devices and pipes named with -o (/dev/stdout, a FIFO) cannot be renamed over.
void writeInPlace(const std::string& target, const std::string& text) {
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (descriptor < 0) fail(target, "cannot open", errno);
    try {
        writeAll(descriptor, text, target);
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    if (::close(descriptor) != 0) fail(target, "cannot write the report", errno);
}

}  // namespace

void writeOutput(const std::string& target, const std::string& text) {
    if (target.empty()) {
        writeStandardOutput(text);
        return;
    }
    std::error_code error;
    const auto status = fs::status(target, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) throw std::runtime_error(target + ": is a folder, not a file");
        writeInPlace(target, text);
        return;
    }

    const fs::path path(target);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) fail(target, "cannot create a file in " + folder.string(), errno);
    auto discard = [&] { ::unlink(temporary.c_str()); };
    try {
        writeAll(descriptor, text, target);
    } catch (...) {
        ::close(descriptor);
        discard();
        throw;
    }
    // mkstemp makes the file private; a report is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
        const int cause = errno;
        discard();
        fail(target, "cannot write the report", cause);
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int cause = errno;
        discard();
        fail(target, "cannot replace", cause);
    }
}

}  // namespace vkcheck
