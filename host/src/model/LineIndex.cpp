#include "kxhost/SourceLocation.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "kxhost/Parallel.hpp"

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

/// Texts below this are scanned on one thread whatever the jobs.
constexpr std::size_t kParallelMinBytes = std::size_t{1} << 20;
/// The bytes one thread scans at least.
constexpr std::size_t kMinSegmentBytes = std::size_t{256} << 10;

/// The anchors of text[from, end), `from` being a character's first byte: one
/// there and one every kStride bytes, at the positions counted on from
/// `state`, which ends past the last character, as `from` does (at `end`
/// unless a character runs over it).
std::vector<LineIndex::Anchor> scan(const std::string& text, std::size_t& from, std::size_t end,
                                    LineIndex::Anchor& state) {
    std::vector<LineIndex::Anchor> anchors;
    std::size_t last = from;
    anchors.push_back({static_cast<std::uint32_t>(from), state.line, state.column});
    std::size_t i = from;
    while (i < end) {
        if (i - last >= LineIndex::kStride) {
            anchors.push_back({static_cast<std::uint32_t>(i), state.line, state.column});
            last = i;
        }
        step(text, i, state.line, state.column);
    }
    from = i;
    return anchors;
}

/// The first character at or after `at`: never a UTF-8 continuation byte,
/// nor the LF of a CR LF.
std::size_t characterAt(const std::string& text, std::size_t at) {
    while (at < text.size() && ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 ||
                                (text[at] == '\n' && at > 0 && text[at - 1] == '\r')))
        ++at;
    return at;
}

}  // namespace

LineIndex::LineIndex(std::string text, unsigned jobs) : text_(std::move(text)) {
    const std::size_t size = text_.size();
    const unsigned workers = size < kParallelMinBytes ? 1 : workersFor(size / kMinSegmentBytes, jobs);
    if (workers > 1 && scanSegments(workers)) return;
    std::size_t at = 0;
    Anchor state;
    anchors_ = scan(text_, at, size, state);
}

bool LineIndex::scanSegments(unsigned workers) {
    // Each segment starts at a character and is scanned as if it began a
    // text; its lines and first-line columns are then shifted by what came
    // before it.
    const std::size_t count = std::size_t{workers} * 4;
    std::vector<std::size_t> starts(count + 1, text_.size());
    for (std::size_t k = 1; k < count; ++k) starts[k] = characterAt(text_, text_.size() / count * k);
    starts[0] = 0;
    struct Segment {
        std::vector<Anchor> anchors;
        Anchor end;  // line and column past its last character, relative
        bool exact = false;  // the last character ended at the next segment's start
    };
    std::vector<Segment> segments(count);
    parallelFor(count, workers, [&](std::size_t k, unsigned) {
        if (starts[k] >= starts[k + 1]) return;
        std::size_t at = starts[k];
        segments[k].anchors = scan(text_, at, starts[k + 1], segments[k].end);
        segments[k].exact = at == starts[k + 1];
    });
    Anchor before;  // the position at the start of the segment
    for (std::size_t k = 0; k < count; ++k) {
        Segment& segment = segments[k];
        if (segment.anchors.empty()) continue;
        if (!segment.exact) return false;  // not valid UTF-8 where a segment ends: scanned whole instead
        const auto shift = [&](Anchor relative) {
            if (relative.line == 1) relative.column += before.column - 1;
            relative.line += before.line - 1;
            return relative;
        };
        for (const Anchor& anchor : segment.anchors) anchors_.push_back(shift(anchor));
        before = shift(segment.end);
    }
    return true;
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
