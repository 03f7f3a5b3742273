#include "kxhost/SourceLocation.hpp"

#include <algorithm>
#include <utility>

namespace kxhost {

namespace {

/// Past the character at `i` (the reader only takes valid UTF-8): a line
/// break, CR LF counting as one, starts a new line; a four-byte sequence is
/// two UTF-16 code units.
inline void step(const std::string& text, std::size_t& i, std::uint32_t& line, std::uint32_t& column) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
        i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
        ++line;
        column = 1;
        return;
    }
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    column += length == 4 ? 2 : 1;
    i += length;
}

}  // namespace

LineIndex::LineIndex(std::string text) : text_(std::move(text)) {
    anchors_.push_back({0, 1, 1});
    std::uint32_t line = 1, column = 1;
    std::size_t last = 0;
    for (std::size_t i = 0; i < text_.size();) {
        if (i - last >= kStride) {
            anchors_.push_back({static_cast<std::uint32_t>(i), line, column});
            last = i;
        }
        step(text_, i, line, column);
    }
}

bool LineIndex::holdsName(SourceSpan span) const noexcept {
    return !span.empty() && span.begin < span.end && span.end <= text_.size() && text_[span.begin] == '"' &&
           text_[span.end - 1] == '"';
}

LineIndex::Anchor LineIndex::advance(Anchor from, std::uint32_t byte) const noexcept {
    std::size_t i = from.byte;
    while (i < byte && i < text_.size()) step(text_, i, from.line, from.column);
    from.byte = byte;
    return from;
}

SourceLocation LineIndex::locate(SourceSpan span) const {
    Anchor last{~std::uint32_t{0}, 0, 0};  // after every span: the anchors are used
    return locate(span, last);
}

SourceLocation LineIndex::locate(SourceSpan span, Anchor& last) const {
    Anchor from = last;
    if (span.begin < last.byte || span.begin - last.byte >= kStride) {
        const auto after = std::upper_bound(anchors_.begin(), anchors_.end(), span.begin,
                                            [](std::uint32_t byte, const Anchor& anchor) { return byte < anchor.byte; });
        from = *std::prev(after);
    }
    const Anchor begin = advance(from, span.begin);
    const Anchor end = advance(begin, span.end);
    last = end;
    return {begin.line, begin.column, end.line, end.column};
}

}  // namespace kxhost
