#include "JsonReader_p.hpp"

#include <algorithm>
#include <charconv>

#include "kxhost/HostError.hpp"
#include "text/Utf8_p.hpp"

namespace kxhost::detail {

namespace {

/// What went wrong, without the parser's own prefix and position, which its
/// texts put first ("[json.exception.parse_error.101] parse error at line 1,
/// column 2: syntax error …", "[json.exception.out_of_range.406] number
/// overflow …").
std::string_view problemOf(std::string_view what) {
    if (const auto bracket = what.find("] "); bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
    if (what.rfind("parse error", 0) == 0) {
        if (const auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    return what;
}

/// The parser quotes the text it read ("last read: '…'", "parsing '…'"), as
/// long as that text is; a longer quote keeps its end, where the text went wrong.
void appendShortened(std::string& out, std::string_view problem) {
    constexpr std::size_t kQuoteKept = 200;
    const std::size_t open = problem.find('\'');
    const std::size_t close = problem.rfind('\'');
    if (open == std::string_view::npos || close <= open || close - open - 1 <= kQuoteKept) {
        out.append(problem);
        return;
    }
    std::size_t from = close - kQuoteKept;
    while (from < close && (static_cast<unsigned char>(problem[from]) & 0xC0) == 0x80) ++from;  // a whole character
    out.append(problem.substr(0, open + 1)).append("\xE2\x80\xA6");  // …
    out.append(problem.substr(from));
}

}  // namespace

std::string JsonSource::message(std::string_view where, std::string_view what) const {
    std::string text = name_;
    if (!where.empty()) text.append(": ").append(where);
    text.append(": ").append(what);
    return sanitizeUtf8(text);
}

std::string JsonSource::typeMessage(std::string_view where, std::string_view wanted) const {
    return message(where, std::string("expected ").append(wanted));
}

std::string JsonSource::parseErrorMessage(std::string_view text, std::size_t byte,
                                          std::string_view parserText) const {
    // `byte` is the byte the parser stopped at, 1-based; the line and column are
    // that byte's, counted over the bytes before it.
    const std::string_view before = text.substr(0, std::min(byte ? byte - 1 : 0, text.size()));
    const std::size_t lastBreak = before.rfind('\n');
    const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    const auto line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    std::string what = "JSON parse error at line " + std::to_string(line) + ", column " +
                       std::to_string(byte - lineStart) + " (byte " + std::to_string(byte) + "): ";
    appendShortened(what, problemOf(parserText));
    return message({}, what);
}

void JsonSource::fail(std::string_view where, std::string_view what) const {
    throw HostError(message(where, what), messageId_);
}

void JsonSource::failType(std::string_view where, std::string_view wanted) const {
    throw HostError(typeMessage(where, wanted), messageId_);
}

bool parseInt32(std::string_view text, std::int32_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    std::int32_t parsed = 0;
    const auto result = std::from_chars(first, last, parsed, 10);
    if (result.ec != std::errc() || result.ptr != last) return false;
    value = parsed;
    return true;
}

}  // namespace kxhost::detail
