#pragma once

// The base protocol of the language server protocol: each message is a
// header of "Name: value" lines ended by an empty line, with a
// Content-Length in bytes, then that many bytes of JSON.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vkcheck::serve {

/// Cuts frames out of the bytes fed to it, whatever pieces they come in.
/// Header lines may end in CRLF or LF alone. After a bad frame it finds its
/// way back: the body is skipped when its length is known, else the bytes up
/// to the next Content-Length line are.
class FrameParser {
public:
    static constexpr std::size_t kMaxHeader = 8 * 1024;
    /// No request is larger: a length beyond it is garbage, not a body to skip.
    static constexpr std::size_t kMaxDeclaredBody = std::size_t{1} << 30;
    static constexpr std::size_t kDefaultMaxBody = std::size_t{32} << 20;

    struct Frame {
        enum class Kind { None, Message, Error };
        Kind kind = Kind::None;
        std::string_view body;  // Message: the JSON text, valid until the next call of feed or next
        std::string error;      // Error: what was wrong; the parser has skipped that frame
    };

    explicit FrameParser(std::size_t maxBody = kDefaultMaxBody) : maxBody_(maxBody) {}

    void feed(std::string_view bytes);
    /// The next complete frame, or kind None until more bytes come.
    Frame next();
    /// Bytes held that do not yet make a frame.
    std::size_t pending() const noexcept { return buffer_.size() - start_; }
    std::size_t maxBody() const noexcept { return maxBody_; }

private:
    void compact();
    void dropSkipped();
    /// Drops what is held up to the next Content-Length name; false when none came yet.
    bool resynchronise();

    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t maxBody_;
    std::size_t skip_ = 0;       // bytes of a refused body still to come
    bool resyncing_ = false;     // looking for the next Content-Length line
};

/// The frame of one message.
std::string frame(std::string_view body);

/// Writes all of `data` to the descriptor, through interruptions; false when it cannot.
bool writeAll(int fd, std::string_view data);

/// Standard input and output as the channel of a framed session: one loop
/// for `vkcheck serve` and `vkcheck lsp`. A client that goes away ends the
/// session, not the process: SIGPIPE is ignored from construction on.
class StdioChannel {
public:
    StdioChannel();

    /// Frames one message and writes it to standard output; once standard
    /// output could not be written, drops it.
    void send(const std::string& message);

    /// Feeds standard input to `handleBytes` until `ended()`, the client
    /// closes its end or standard output is lost. `drained`, when given, runs
    /// after bytes were handled and no more are waiting, so that work which
    /// requests keep asking for again is done once they pause.
    void run(const std::function<void(std::string_view)>& handleBytes, const std::function<bool()>& ended,
             const std::function<void()>& drained = {});

private:
    bool outputOpen_ = true;
};

}  // namespace vkcheck::serve
