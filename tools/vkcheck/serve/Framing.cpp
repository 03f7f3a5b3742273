/*
 * Cuts length-prefixed messages out of a byte stream and writes them the same way. feed appends to
 * one buffer in which start_ marks the first unread byte, and next takes at most one frame or
 * error from it, so a caller repeats next until it answers None. A refused frame leaves one of two
 * states behind: skip_ counts off a body of known length, resyncing_ searches for the next length
 * name. StdioChannel moves the bytes between these parts and the standard streams in a single
 * blocking loop.
 */
#include "Framing.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>

#include <poll.h>
#include <unistd.h>

namespace vkcheck::serve {

namespace {

constexpr std::string_view kLengthName = "content-length";
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;  // more is given back once the buffer is empty

// tolower is undefined for negative values other than EOF, which a plain char above 127 can be;
// hence the casts.
bool sameLetter(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameLetter);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

/// The line at `at` without its CR LF or LF, and where the next one starts (npos: no line end yet).
std::string_view lineAt(std::string_view text, std::size_t at, std::size_t& next) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
        next = std::string_view::npos;
        return {};
    }
    next = end + 1;
    std::string_view line = text.substr(at, end - at);
    // A line of CR LF alone thus becomes empty, which is what ends a header.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

/// What a header says about its frame.
struct Header {
    // Says how to go on: Sound takes the body, LengthKnown refuses the frame but steps over
    // exactly its body, LengthUnknown has to search for the next frame.
    enum class Verdict { Sound, LengthKnown, LengthUnknown };
    Verdict verdict = Verdict::Sound;
    std::size_t length = 0;
    std::string error;
    // At least 1, so the search cannot find the same header again: for "Content-Length 12",
    // without a colon, it starts at "ontent-Length".
    std::size_t resumeAt = 1;  // where to look for the next frame when the length is unknown
};

/// The value of a Content-Length line; false with `error` set when it is no byte count.
bool parseLength(std::string_view value, std::size_t& length, std::string& error) {
    value = trim(value);
    // Twelve digits fit a 64-bit count, so the sum below cannot overflow before the limit is
    // tested. Signs and inner spaces are refused, and leading zeros count as digits.
    if (value.empty() || value.size() > 12 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        error = "Content-Length is not a decimal byte count";
        return false;
    }
    length = 0;
    // "42" goes 0, 4, 4 * 10 + 2 = 42.
    for (const char c : value) length = length * 10 + static_cast<std::size_t>(c - '0');
    if (length > FrameParser::kMaxDeclaredBody) {
        error = "Content-Length " + std::to_string(length) + " is over the limit of " +
                std::to_string(FrameParser::kMaxDeclaredBody) + " bytes of any request";
        return false;
    }
    return true;
}

/// `header`: its lines, each ended by a line end, without the empty line.
Header readHeader(std::string_view header) {
    Header result;
    std::size_t lengths = 0, badLengths = 0;
    bool agree = true;
    std::string lineError;
    std::size_t lineNumber = 0;
    for (std::size_t at = 0, next = 0; at < header.size(); at = next) {
        ++lineNumber;
        const std::string_view line = lineAt(header, at, next);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (lineError.empty()) lineError = "header line " + std::to_string(lineNumber) + " is not 'Name: value'";
            continue;
        }
        if (!equalsIgnoringCase(trim(line.substr(0, colon)), kLengthName)) continue;
        // Moved past bad length lines too, so a search after this header starts behind the last of
        // them.
        result.resumeAt = next;
        std::size_t length = 0;
        std::string error;
        if (!parseLength(line.substr(colon + 1), length, error)) {
            if (badLengths++ == 0 && result.error.empty()) result.error = error;
            continue;
        }
        if (lengths++ > 0 && length != result.length) agree = false;
        result.length = length;
    }
    // Two lengths refuse the frame even when equal. 10 and 10 still tell how much body to skip; 10
    // and 12, or 10 and "x", do not.
    if (lengths + badLengths > 1) {
        result.error = "the header gives Content-Length twice";
        result.verdict = badLengths == 0 && agree ? Header::Verdict::LengthKnown : Header::Verdict::LengthUnknown;
    } else if (badLengths > 0) {
        result.verdict = Header::Verdict::LengthUnknown;
    } else if (lengths == 0) {
        // A malformed line is the better explanation, as it may be the length line with its colon
        // missing.
        result.error = lineError.empty() ? "the header has no Content-Length" : lineError;
        result.verdict = Header::Verdict::LengthUnknown;
    } else if (!lineError.empty()) {
        // One good length beside a malformed line: the frame is refused, but its end is known.
        result.error = lineError;
        result.verdict = Header::Verdict::LengthKnown;
    }
    return result;
}

}  // namespace

// Moves or frees the buffer's bytes, which is why a body handed out by next lasts only until the
// following call of feed or next.
void FrameParser::compact() {
    if (start_ == buffer_.size()) {
        // clear() may keep the allocation; swapping with a fresh string gives it up.
        if (buffer_.capacity() > kKeptCapacity) std::string().swap(buffer_);
        buffer_.clear();
        start_ = 0;
    } else if (start_ > 0 && start_ >= buffer_.size() / 2) {
        // Waiting until half is consumed keeps the copying in proportion: with 600 of 1000 bytes
        // read, 400 are moved to free 600.
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

void FrameParser::dropSkipped() {
    // With 100 bytes to skip and 30 held, all 30 go and 70 remain to be dropped by later calls.
    const std::size_t dropped = std::min(skip_, pending());
    skip_ -= dropped;
    start_ += dropped;
}

void FrameParser::feed(std::string_view bytes) {
    dropSkipped();
    compact();
    // If anything is left to skip here, dropSkipped has used up the whole buffer, so the new bytes
    // are the next ones of that body.
    if (skip_ > 0) {  // a refused body is dropped as it comes, never held
        const std::size_t dropped = std::min(skip_, bytes.size());
        skip_ -= dropped;
        bytes.remove_prefix(dropped);
    }
    buffer_.append(bytes);
}

bool FrameParser::resynchronise() {
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    // The name is matched wherever it stands, not just at the start of a line.
    const auto found = std::search(held.begin(), held.end(), kLengthName.begin(), kLengthName.end(), sameLetter);
    // Of 100 bytes without the 14-letter name, 87 are dropped and the last 13 kept.
    if (found == held.end()) {
        // The name may be cut at the end of what came.
        start_ += held.size() - std::min(held.size(), kLengthName.size() - 1);
        return false;
    }
    start_ += static_cast<std::size_t>(found - held.begin());
    resyncing_ = false;
    return true;
}

FrameParser::Frame FrameParser::next() {
    dropSkipped();
    compact();
    Frame result;
    if (skip_ > 0) return result;
    if (resyncing_ && !resynchronise()) return result;
    while (start_ < buffer_.size() && (buffer_[start_] == '\r' || buffer_[start_] == '\n')) ++start_;
    // Stray line ends were passed over above, so the first line is never empty and cannot pass for
    // the end of a header. The view points into buffer_ and is lost when that changes.
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);

    std::size_t bodyAt = std::string_view::npos, headerSize = 0;
    for (std::size_t at = 0, next = 0; at <= kMaxHeader; at = next) {
        const std::string_view line = lineAt(held, at, next);
        if (next == std::string_view::npos) break;
        if (line.empty()) {
            headerSize = at;
            bodyAt = next;
            break;
        }
    }
    if (bodyAt == std::string_view::npos) {
        // Up to this size the missing empty line may yet arrive; beyond it, waiting would let the
        // buffer grow without end.
        if (held.size() <= kMaxHeader) return result;  // the header is still coming
        result.kind = Frame::Kind::Error;
        result.error = "no end of header within " + std::to_string(kMaxHeader) + " bytes";
        // Steps off the start, or the search would find a length name standing there and read the
        // same header again.
        ++start_;
        resyncing_ = true;
        return result;
    }

    const Header header = readHeader(held.substr(0, headerSize));
    if (header.verdict != Header::Verdict::Sound) {
        result.kind = Frame::Kind::Error;
        result.error = header.error;
        if (header.verdict == Header::Verdict::LengthKnown) {
            start_ += bodyAt;
            // The next call drops what is already held of the body, and feed drops the rest as it
            // arrives.
            skip_ = header.length;
        } else {
            start_ += header.resumeAt;
            resyncing_ = true;
        }
        return result;
    }
    if (header.length > maxBody_) {
        result.kind = Frame::Kind::Error;
        result.error = "the body of " + std::to_string(header.length) + " bytes is over the limit of " +
                       std::to_string(maxBody_) + " bytes of a request; it was skipped";
        start_ += bodyAt;
        skip_ = header.length;
        return result;
    }
    // No underflow: bodyAt lies within `held`. Nothing of the header is remembered, so it is read
    // again on each call until the body is complete.
    if (held.size() - bodyAt < header.length) {  // the body is still coming: room for it once
        buffer_.erase(0, start_);
        start_ = 0;
        buffer_.reserve(bodyAt + header.length);
        return result;
    }
    result.kind = Frame::Kind::Message;
    // Moving start_ leaves the bytes in place, so the view holds until compact runs in the next
    // call.
    result.body = held.substr(bodyAt, header.length);
    start_ += bodyAt + header.length;
    return result;
}

std::string frame(std::string_view body) {
    std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text.append(body);
    return text;
}

// write may take only part of the data, so `done` tracks where to go on. A result of 0 counts as
// failure, or the loop could spin.
bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

/// Whether input is waiting on the descriptor now.
bool inputWaiting(int fd) {
    // The timeout of 0 makes poll answer at once. A closed input also counts as waiting, and the
    // next read then finds the end.
    pollfd waiting{fd, POLLIN, 0};
    int n;
    do n = ::poll(&waiting, 1, 0);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

}  // namespace

// With the signal ignored, writing to a closed pipe fails with EPIPE, which writeAll turns into
// false. This holds for the whole process.
StdioChannel::StdioChannel() { std::signal(SIGPIPE, SIG_IGN); }

void StdioChannel::send(const std::string& message) {
    // Once false it stays false, and run stops at its next loop test.
    if (outputOpen_) outputOpen_ = writeAll(STDOUT_FILENO, frame(message));
}

void StdioChannel::run(const std::function<void(std::string_view)>& handleBytes, const std::function<bool()>& ended,
                       const std::function<void()>& drained) {
    std::string buffer(1 << 16, '\0');
    while (!ended() && outputOpen_) {
        const ssize_t n = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the client closed its end
        handleBytes(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        // The handler may just have ended the session, so ended() is asked again; the next read
        // would otherwise block with the postponed work undone.
        if (drained && !ended() && !inputWaiting(STDIN_FILENO)) drained();
    }
}

}  // namespace vkcheck::serve
