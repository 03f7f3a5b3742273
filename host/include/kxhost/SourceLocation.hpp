#pragma once

// Where a block's name stands in the file it was read from. The reader keeps
// two byte offsets per block; lines and columns are worked out only when a
// report asks, through one index per file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/Export.hpp"

namespace kxhost {

/// A stretch of a file in bytes from its start: the name value with its
/// quotes, `end` one past the closing quote. `end == 0` is no span.
struct SourceSpan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    bool empty() const noexcept { return end == 0; }
    bool operator==(const SourceSpan& other) const noexcept { return begin == other.begin && end == other.end; }
};

/// A span as editors count: lines and columns from 1, columns in UTF-16 code
/// units (a character outside the BMP counts 2), the end the position just
/// after the span (exclusive, as SARIF regions and LSP ranges have it). Lines
/// end at LF, CR LF or a lone CR.
struct SourceLocation {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::uint32_t endLine = 0;
    std::uint32_t endColumn = 0;

    bool operator==(const SourceLocation& other) const noexcept {
        return line == other.line && column == other.column && endLine == other.endLine &&
               endColumn == other.endColumn;
    }
};

/// The one conversion from byte offsets to lines and UTF-16 columns. Built
/// once per text, it keeps the line and column of a character every kStride
/// bytes (12 bytes per kStride of text, whatever the layout); a lookup scans
/// at most kStride bytes from the nearest one before it, also on a file that
/// is one long line.
class KXHOST_API LineIndex {
public:
    static constexpr std::uint32_t kStride = 1024;

    /// `jobs`: the threads that scan a large text (0: the cores available).
    explicit LineIndex(std::string text, unsigned jobs = 1);

    const std::string& text() const noexcept { return text_; }
    /// Whether the span lies in the text and starts and ends with a quote,
    /// as a name value read from it does.
    bool holdsName(SourceSpan span) const noexcept;
    SourceLocation locate(SourceSpan span) const;

    /// A character's offset and position.
    struct Anchor {
        std::uint32_t byte = 0, line = 1, column = 1;
    };
    /// As locate(span), for spans looked up in the order of the text: the
    /// scan starts from `last` (the end of the previous span) when the span
    /// begins less than kStride bytes after it; `last` moves to the span's end.
    SourceLocation locate(SourceSpan span, Anchor& last) const;

private:
    /// The anchors made by `workers` threads, each scanning segments of the
    /// text; false when a character runs over a segment's end (no valid UTF-8).
    bool scanSegments(unsigned workers);
    /// The anchor `from` moved on to the character at `byte`.
    Anchor advance(Anchor from, std::uint32_t byte) const noexcept;

    std::string text_;
    std::vector<Anchor> anchors_;
};

}  // namespace kxhost
