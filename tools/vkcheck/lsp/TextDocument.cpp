#include "TextDocument.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace vkcheck::lsp {

namespace {

bool lineBreak(char c) { return c == '\n' || c == '\r'; }

/// Past the line break at `i`: CR LF is one.
std::size_t pastBreak(const std::string& text, std::size_t i) {
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
}

/// The bytes of the UTF-8 character that starts with `lead`.
std::size_t lengthOf(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

std::uint32_t number(const Json& object, const char* name, const std::string& where) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > std::numeric_limits<std::uint32_t>::max())
        throw ChangeError(where + "." + name + ": expected a non-negative integer");
    return it->get<std::uint32_t>();
}

std::string describe(Position position) {
    return "line " + std::to_string(position.line) + ", character " + std::to_string(position.character);
}

}  // namespace

Position positionAt(const Json& range, const char* name, const std::string& where) {
    const auto it = range.find(name);
    if (it == range.end() || !it->is_object()) throw ChangeError(where + "." + name + ": expected a position");
    const std::string at = where + "." + name;
    return {number(*it, "line", at), number(*it, "character", at)};
}

std::size_t offsetIn(const std::string& text, Position position) {
    std::size_t i = 0;
    for (std::uint32_t line = 0; line < position.line; ++line) {
        while (i < text.size() && !lineBreak(text[i])) ++i;
        if (i == text.size())
            throw ChangeError(describe(position) + " is past the last line (the text has " + std::to_string(line + 1) + " lines)");
        i = pastBreak(text, i);
    }
    std::uint32_t units = 0;
    while (units < position.character) {
        if (i == text.size() || lineBreak(text[i]))
            throw ChangeError(describe(position) + " is past the end of the line (" + std::to_string(units) +
                              " UTF-16 code units)");
        const std::size_t length = lengthOf(static_cast<unsigned char>(text[i]));
        units += length == 4 ? 2 : 1;
        i = std::min(i + length, text.size());
    }
    if (units != position.character) throw ChangeError(describe(position) + " is inside a character of two UTF-16 code units");
    return i;
}

Position positionIn(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    Position position;
    for (std::size_t i = 0; i < offset;) {
        if (lineBreak(text[i])) {
            i = pastBreak(text, i);
            ++position.line;
            position.character = 0;
            continue;
        }
        const std::size_t length = lengthOf(static_cast<unsigned char>(text[i]));
        position.character += length == 4 ? 2 : 1;
        i += length;
    }
    return position;
}

void TextDocument::apply(const Json& contentChanges) {
    if (!contentChanges.is_array()) throw ChangeError("contentChanges: expected a list of changes");
    // All or none: a batch of several changes is made on a copy; one change is checked before it is made.
    if (contentChanges.size() == 1) return applyOne(contentChanges[0], "contentChanges[0]");
    std::string before = text_;
    try {
        for (std::size_t k = 0; k < contentChanges.size(); ++k)
            applyOne(contentChanges[k], "contentChanges[" + std::to_string(k) + "]");
    } catch (...) {
        text_ = std::move(before);
        throw;
    }
}

void TextDocument::applyOne(const Json& change, const std::string& where) {
    if (!change.is_object()) throw ChangeError(where + ": expected an object");
    const auto newText = change.find("text");
    if (newText == change.end() || !newText->is_string()) throw ChangeError(where + ".text: expected a text");
    const auto range = change.find("range");
    if (range == change.end() || range->is_null()) {
        text_ = newText->get<std::string>();
        return;
    }
    if (!range->is_object()) throw ChangeError(where + ".range: expected a range");
    const std::string at = where + ".range";
    const Position start = positionAt(*range, "start", at), end = positionAt(*range, "end", at);
    std::size_t from, to;
    try {
        from = offsetIn(text_, start);
        to = offsetIn(text_, end);
    } catch (const ChangeError& error) {
        throw ChangeError(at + ": " + error.what());
    }
    if (to < from) throw ChangeError(at + ": the end comes before the start");
    text_.replace(from, to - from, newText->get_ref<const std::string&>());
}

}  // namespace vkcheck::lsp
