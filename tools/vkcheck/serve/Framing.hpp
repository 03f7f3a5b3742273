#pragma once

// The base protocol of the language server protocol: each message is a
// header of "Name: value" lines ended by an empty line, with a
// Content-Length in bytes, then that many bytes of JSON.

#include <cstddef>
#include <string>
#include <string_view>

namespace vkcheck::serve {

/// Cuts frames out of the bytes fed to it, whatever pieces they come in.
class FrameParser {
public:
    static constexpr std::size_t kMaxHeader = 8 * 1024;
    static constexpr std::size_t kMaxBody = std::size_t{1} << 30;

    struct Frame {
        enum class Kind { None, Message, Error };
        Kind kind = Kind::None;
        std::string body;   // Message: the JSON text
        std::string error;  // Error: what was wrong; the parser has skipped that header
    };

    void feed(std::string_view bytes);
    /// The next complete frame, or kind None until more bytes come.
    Frame next();
    /// Bytes held that do not yet make a frame.
    std::size_t pending() const noexcept { return buffer_.size() - start_; }

private:
    std::string buffer_;
    std::size_t start_ = 0;
};

/// The frame of one message.
std::string frame(std::string_view body);

}  // namespace vkcheck::serve
