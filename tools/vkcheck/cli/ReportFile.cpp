/*
 * Writes a report to a file or to standard output through an ordinary std::ostream. Buffer gathers
 * the stream's text and passes it to a sink that the constructor chooses by target. An exception
 * from the sink is held in Buffer, since an ostream would reduce it to its badbit, and commit()
 * throws it again. Callers must end with commit(): destruction alone does not hand on what is
 * still buffered.
 */
#include "ReportFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <streambuf>
#include <string_view>
#include <vector>

namespace vkcheck {

namespace {

const char* const kStandardOutput = "/dev/stdout";

/// Syncs standard output when it is a regular file: a full disk may only say so then.
void syncStandardOutput(const std::string& target) {
    struct stat status {};
    // Pipes and terminals are skipped by the S_ISREG test, and EINVAL, by which fsync says that
    // the descriptor cannot be synced, does not count as a failed write.
    if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode) && ::fsync(STDOUT_FILENO) != 0 &&
        errno != EINVAL)
        throw std::runtime_error(target + ": cannot write: " + std::strerror(errno));
}

}  // namespace

/// Hands what is written on in large pieces; the first failure is kept.
class ReportOutput::Buffer : public std::streambuf {
public:
    using Sink = std::function<void(std::string_view)>;
    explicit Buffer(Sink sink) : sink_(std::move(sink)), space_(1 << 16) {
        setp(space_.data(), space_.data() + space_.size());
    }
    std::exception_ptr error() const { return error_; }
    bool drain() {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        // Resetting the pointers leaves the bytes in place, so they can still be handed on below;
        // if that fails they are dropped, not kept for another try.
        setp(space_.data(), space_.data() + space_.size());
        return hand(std::string_view(space_.data(), size));
    }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        // For eof there is no character to store, only the drain; not_eof() then answers another
        // value, so success is not taken for failure.
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        // A piece of 65536 bytes or more skips the copy, but what is buffered must go first to
        // keep the order; 65535 bytes still pass through the buffer.
        if (count >= static_cast<std::streamsize>(space_.size()))
            return drain() && hand(std::string_view(data, static_cast<std::size_t>(count))) ? count : 0;
        return std::streambuf::xsputn(data, count);
    }
    int sync() override { return drain() ? 0 : -1; }

private:
    bool hand(std::string_view text) {
        // After the first failure the sink is not called again, so no later text can follow a gap.
        if (error_) return false;
        if (text.empty()) return true;
        try {
            sink_(text);
        } catch (...) {
            error_ = std::current_exception();
        }
        return !error_;
    }

    Sink sink_;
    std::vector<char> space_;
    std::exception_ptr error_;
};

ReportOutput::ReportOutput(const std::string& target) : target_(target) {
    Buffer::Sink sink;
    if (target.empty() || target == kStandardOutput) {
        if (target.empty()) target_ = "standard output";
        sink = [name = target_](std::string_view text) {
            std::fflush(stdout);  // nothing else may be pending ahead of the report
            kxhost::writeAll(STDOUT_FILENO, text, name);
        };
    } else {
        file_ = std::make_unique<kxhost::FileWriter>(target);
        // The sink borrows the writer that file_ owns, so file_ must keep it for as long as the
        // buffer may write.
        sink = [file = file_.get()](std::string_view text) { file->write(text); };
    }
    buffer_ = std::make_unique<Buffer>(std::move(sink));
    stream_ = std::make_unique<std::ostream>(buffer_.get());
}

ReportOutput::~ReportOutput() = default;

std::ostream& ReportOutput::stream() { return *stream_; }

void ReportOutput::commit() {
    // The last partial piece has to be handed on before the file is committed or standard output
    // synced. A stream that failed without an exception from the sink has nothing to rethrow, so
    // EIO is reported.
    if (!buffer_->drain() || !*stream_) {
        if (buffer_->error()) std::rethrow_exception(buffer_->error());
        throw std::runtime_error(target_ + ": cannot write: " + std::strerror(EIO));
    }
    if (file_)
        file_->commit();
    else
        syncStandardOutput(target_);
}

void writeOutput(const std::string& target, const std::string& text) {
    ReportOutput output(target);
    output.stream().write(text.data(), static_cast<std::streamsize>(text.size()));
    output.commit();
}

}  // namespace vkcheck
