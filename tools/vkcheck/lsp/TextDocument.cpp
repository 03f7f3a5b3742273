/*
 * Translates between LSP positions and byte offsets of UTF-8 text, and uses that to apply content
 * changes to a document. A change is read through a cursor that knows its place in the JSON, its
 * two positions are turned into offsets by scanning the current text from the start, and the bytes
 * between them are replaced. Malformed values and impossible positions surface as ChangeError.
 * Each change in a list counts its positions in the text left by the one before, so their order
 * matters.
 */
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

// The range is tested as a 64-bit value before narrowing: 4294967295 passes, 4294967296 is refused
// instead of wrapping to 0. The last line reads the value unchecked and so relies on failMember
// throwing.
std::uint32_t number(const ChangeValue& position, const char* name) {
    const auto value = position.find(name);
    const bool fits = value && value->is(kxframework::JsonKind::integer) && value->json().get<std::int64_t>() >= 0 &&
                      value->json().get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    if (!fits) position.failMember(name, "expected a non-negative integer");
    return value->json().get<std::uint32_t>();
}

std::string describe(Position position) {
    return "line " + std::to_string(position.line) + ", character " + std::to_string(position.character);
}

}  // namespace

void ChangeFailure::fail(const std::string& path, std::string_view problem) const {
    throw ChangeError(serve::placedProblem(list_, index_, path, problem));
}

Position positionAt(const ChangeValue& object, const char* name) {
    const auto position = object.find(name);
    if (!position) object.failMember(name, "expected a position");
    position->expect(kxframework::JsonKind::object, "a position");
    return {number(*position, "line"), number(*position, "character")};
}

std::size_t offsetIn(const std::string& text, Position position) {
    std::size_t i = 0;
    for (std::uint32_t line = 0; line < position.line; ++line) {
        while (i < text.size() && !lineBreak(text[i])) ++i;
        if (i == text.size())
            throw ChangeError(describe(position) + " is past the last line (the text has " + std::to_string(line + 1) + " lines)");
        i = pastBreak(text, i);
    }
    // Example: for "a", a four-byte character and "b", character 3 counts 1 + 2 units and ends at
    // byte 5. Character 2 jumps from 1 to 3 units and is refused after the loop.
    std::uint32_t units = 0;
    while (units < position.character) {
        if (i == text.size() || lineBreak(text[i]))
            throw ChangeError(describe(position) + " is past the end of the line (" + std::to_string(units) +
                              " UTF-16 code units)");
        const std::size_t length = lengthOf(static_cast<unsigned char>(text[i]));
        units += length == 4 ? 2 : 1;
        // A character cut short by the end of the text must not carry the offset beyond it.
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
    // Static because ChangeFailure keeps only a pointer to the list name.
    static const std::string kList = "contentChanges";
    const ChangeValue changes(contentChanges, ChangeFailure(), kList);
    changes.expect(kxframework::JsonKind::list, "a list of changes");
    auto change = [&](std::size_t k) { return ChangeValue(contentChanges[k], ChangeFailure(kList, k)); };
    // All or none: a batch of several changes is made on a copy; one change is checked before it is made.
    if (changes.size() == 1) return applyOne(change(0));
    // The copy keeps the old text while the changes run on text_ itself; any exception puts it
    // back.
    std::string before = text_;
    try {
        for (std::size_t k = 0; k < changes.size(); ++k) applyOne(change(k));
    } catch (...) {
        text_ = std::move(before);
        throw;
    }
}

void TextDocument::applyOne(const ChangeValue& change) {
    change.expect(kxframework::JsonKind::object);
    const auto newText = change.find("text");
    if (!newText) change.failMember("text", "expected a text");
    const std::string& replacement = newText->text();
    const auto range = change.find("range");
    // Without a range, or with a null one, the text is the whole new document.
    if (!range || range->isNull()) {
        text_ = replacement;
        return;
    }
    range->expect(kxframework::JsonKind::object, "a range");
    const Position start = positionAt(*range, "start"), end = positionAt(*range, "end");
    std::size_t from, to;
    // offsetIn knows only the text, so its message is thrown again through the range's cursor,
    // which adds the place in the JSON.
    try {
        from = offsetIn(text_, start);
        to = offsetIn(text_, end);
    } catch (const ChangeError& error) {
        range->fail(error.what());
    }
    if (to < from) range->fail("the end comes before the start");
    // Equal offsets insert and an empty replacement deletes. In "abc", characters 1 to 2 replaced
    // by "X" give "aXc".
    text_.replace(from, to - from, replacement);
}

}  // namespace vkcheck::lsp
