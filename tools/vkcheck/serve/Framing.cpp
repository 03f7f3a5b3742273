#include "Framing.hpp"

#include <cctype>

namespace vkcheck::serve {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

/// The body length the header gives, or an error text.
bool contentLength(std::string_view header, std::size_t& length, std::string& error) {
    bool found = false;
    std::size_t lineNumber = 0;
    while (!header.empty()) {
        ++lineNumber;
        const std::size_t end = header.find("\r\n");
        std::string_view line = header.substr(0, end);
        header.remove_prefix(end == std::string_view::npos ? header.size() : end + 2);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            error = "header line " + std::to_string(lineNumber) + " is not 'Name: value'";
            return false;
        }
        if (!equalsIgnoringCase(trim(line.substr(0, colon)), "Content-Length")) continue;
        if (found) {
            error = "the header gives Content-Length twice";
            return false;
        }
        found = true;
        const std::string_view value = trim(line.substr(colon + 1));
        if (value.empty() || value.size() > 12) {
            error = "Content-Length is not a decimal byte count";
            return false;
        }
        length = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') {
                error = "Content-Length is not a decimal byte count";
                return false;
            }
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (length > FrameParser::kMaxBody) {
            error = "Content-Length " + std::to_string(length) + " is over the limit of " +
                    std::to_string(FrameParser::kMaxBody) + " bytes";
            return false;
        }
    }
    if (!found) error = "the header has no Content-Length";
    return found;
}

}  // namespace

void FrameParser::feed(std::string_view bytes) {
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

FrameParser::Frame FrameParser::next() {
    Frame result;
    const std::string_view held(buffer_.data() + start_, buffer_.size() - start_);
    const std::size_t end = held.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        if (held.size() > kMaxHeader) {
            result.kind = Frame::Kind::Error;
            result.error = "no end of header within " + std::to_string(kMaxHeader) + " bytes";
            buffer_.clear();
            start_ = 0;
        }
        return result;
    }
    std::size_t length = 0;
    if (end > kMaxHeader || !contentLength(held.substr(0, end), length, result.error)) {
        if (end > kMaxHeader) result.error = "a header longer than " + std::to_string(kMaxHeader) + " bytes";
        result.kind = Frame::Kind::Error;
        start_ += end + 4;  // the next frame may be sound
        return result;
    }
    if (held.size() - (end + 4) < length) return result;  // the body is still coming
    result.kind = Frame::Kind::Message;
    result.body.assign(held.substr(end + 4, length));
    start_ += end + 4 + length;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return result;
}

std::string frame(std::string_view body) {
    std::string text = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    text.append(body);
    return text;
}

}  // namespace vkcheck::serve
