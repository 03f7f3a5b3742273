/*
 * Delivers report text to a file, a device, a pipe or standard output and turns failures into
 * exceptions that name the target. writeOutput takes the finished text at once, while ReportOutput
 * offers a stream whose Buffer passes the text on in pieces and keeps the first error for
 * commit(). Both choose between the same three ways: an empty target is standard output, an
 * existing target that is no regular file is opened and written directly, and everything else goes
 * through a temporary file. That file is given its mode, synced, closed and renamed, in this
 * order, so the target's name never points to a half-written report.
 */
#include "ReportFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <streambuf>
#include <vector>

namespace vkcheck {

namespace {

namespace fs = std::filesystem;

// The errno value is passed in rather than read here, because clean-up and string building in
// between may change errno.
[[noreturn]] void fail(const std::string& target, const std::string& what, int error) {
    throw std::runtime_error(target + ": " + what + ": " + std::strerror(error));
}

/// Writes everything; 0, or the errno of the failure.
int writeBytes(int descriptor, const char* data, std::size_t left) {
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return errno;
        }
        // write() may take only part of the data: if it takes 4 of 10 bytes, the next round offers
        // the remaining 6.
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

void writeAll(int descriptor, const std::string& text, const std::string& target) {
    if (const int error = writeBytes(descriptor, text.data(), text.size())) fail(target, "cannot write the report", error);
}

/// A mode for a new report file: what an ordinary file gets.
void makeOrdinary(int descriptor) {
    // mkstemp makes the file private; a report is an ordinary file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
}

/// Syncs standard output when it is a regular file: a full disk may only say so then.
void syncStandardOutput(const std::string& target) {
    struct stat status {};
    // Pipes and terminals are left out because they cannot be synced; EINVAL, which says the same
    // of a descriptor, is no failure either.
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && ::fsync(STDOUT_FILENO) != 0 &&
        errno != EINVAL)
        fail(target, "cannot write the report", errno);
}

/// The temporary file beside `target` that is renamed over it when complete.
int createTemporary(const std::string& target, std::string& temporary) {
    const fs::path path(target);
    // The temporary file must be in the target's own folder, since rename() does not work across
    // file systems. A bare name such as report.json has no parent path and uses the current
    // folder.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    temporary = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkstemp replaces the six X in place, so afterwards `temporary` holds the real name, which
    // the caller needs for renaming or removing the file.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) fail(target, "cannot create a file in " + folder.string(), errno);
    return descriptor;
}

/// Whether `target` names something that is there and no regular file (a
/// device, a pipe); a folder is an error.
bool writtenInPlace(const std::string& target) {
    std::error_code error;
    // status() follows symbolic links, so a link to a device is judged as the device. A missing
    // target gives false and is created by way of the temporary file.
    const auto status = fs::status(target, error);
    if (error || !fs::exists(status) || fs::is_regular_file(status)) return false;
    if (fs::is_directory(status)) throw std::runtime_error(target + ": is a folder, not a file");
    return true;
}

void writeStandardOutput(const std::string& text) {
    const std::string target = "standard output";
    std::fflush(stdout);  // nothing else may be pending ahead of the report
    writeAll(STDOUT_FILENO, text, target);
    syncStandardOutput(target);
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
    // Some write errors only show up when the descriptor is closed, so the result is checked here
    // too.
    if (::close(descriptor) != 0) fail(target, "cannot write the report", errno);
}

}  // namespace

/// Hands what is written to a descriptor in large writes; the first failure is kept.
class ReportOutput::Buffer : public std::streambuf {
public:
    explicit Buffer(int descriptor) : descriptor_(descriptor), space_(1 << 16) {
        setp(space_.data(), space_.data() + space_.size());
    }
    int error() const { return error_; }
    // After the first error nothing more is written, but the space is still emptied, so the buffer
    // never overruns. The error is not cleared, so each later call returns false as well.
    bool drain() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        if (size > 0 && error_ == 0) error_ = writeBytes(descriptor_, pbase(), size);
        setp(space_.data(), space_.data() + space_.size());
        return error_ == 0;
    }

protected:
    // Called when the space is full. Draining makes room for the one character that did not fit;
    // eof as argument means drain only.
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        // Text of 65536 bytes or more skips the buffer. What is already buffered must go out
        // first, or the output would be out of order.
        if (count >= static_cast<std::streamsize>(space_.size())) {
            if (!drain()) return 0;
            // Reached only while error_ is 0, so an earlier error is not overwritten.
            error_ = writeBytes(descriptor_, data, static_cast<std::size_t>(count));
            return error_ == 0 ? count : 0;
        }
        return std::streambuf::xsputn(data, count);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    int descriptor_;
    std::vector<char> space_;
    int error_ = 0;
};

ReportOutput::ReportOutput(const std::string& target) : target_(target) {
    if (target.empty()) {
        target_ = "standard output";
        standardOutput_ = true;
        std::fflush(stdout);  // nothing else may be pending ahead of the report
        descriptor_ = STDOUT_FILENO;
    } else if (writtenInPlace(target)) {
        descriptor_ = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (descriptor_ < 0) fail(target, "cannot open", errno);
    } else {
        descriptor_ = createTemporary(target, temporary_);
    }
    buffer_ = std::make_unique<Buffer>(descriptor_);
    // The stream points to the buffer but does not own it; `stream_` is declared after `buffer_`,
    // so it is destroyed first.
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

// Writes nothing: text still in the buffer is dropped. After a successful commit() both conditions
// are false for a file and nothing is left to do.
ReportOutput::~ReportOutput() {
    if (descriptor_ >= 0 && !standardOutput_) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::ostream& ReportOutput::stream() { return *stream_; }

void ReportOutput::commit() {
    const bool written = buffer_->drain() && *stream_;
    const int cause = buffer_->error();
    // The stream can be in a failed state without a failed write(), in which case there is no
    // errno to give and EIO stands in.
    if (!written) fail(target_, "cannot write the report", cause ? cause : EIO);
    if (standardOutput_) {
        syncStandardOutput(target_);
        return;
    }
    const int descriptor = descriptor_;
    // Given up before closing, so that the destructor does not close the same descriptor again
    // when a step below throws.
    descriptor_ = -1;
    if (temporary_.empty()) {
        if (::close(descriptor) != 0) fail(target_, "cannot write the report", errno);
        return;
    }
    // Done before the rename, so the report appears under its name with its final mode, 0644 under
    // a umask of 022.
    makeOrdinary(descriptor);
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) fail(target_, "cannot write the report", errno);
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(target_, "cannot replace", errno);
    // Tells the destructor that there is no temporary file left to remove; if the rename throws,
    // the name is still set and the file is removed.
    temporary_.clear();
}

void writeOutput(const std::string& target, const std::string& text) {
    if (target.empty()) {
        writeStandardOutput(text);
        return;
    }
    if (writtenInPlace(target)) {
        writeInPlace(target, text);
        return;
    }

    std::string temporary;
    const int descriptor = createTemporary(target, temporary);
    auto discard = [&] { ::unlink(temporary.c_str()); };
    try {
        writeAll(descriptor, text, target);
    } catch (...) {
        ::close(descriptor);
        discard();
        throw;
    }
    makeOrdinary(descriptor);
    if (::fsync(descriptor) != 0 || ::close(descriptor) != 0) {
        // Saved first, because the unlink in discard() may overwrite errno.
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
