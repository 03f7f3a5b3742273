#pragma once

// The text of an open document as the client edits it: LSP content changes,
// each a range in lines and UTF-16 code units (or the whole text), applied
// in order.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "serve/Workspace.hpp"

namespace vkcheck::lsp {

using serve::Json;

/// A change that cannot be applied: a range outside the text, a position
/// inside a character, a malformed change. The text is as it was.
struct ChangeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// A malformed change is a ChangeError "PLACE: what". For an element of a list
/// the place of the list and the index are joined only when one is told.
class ChangeFailure : public kxframework::JsonWording {
public:
    ChangeFailure() = default;
    ChangeFailure(const std::string& list, std::size_t index) : list_(&list), index_(index) {}

    [[noreturn]] void fail(const std::string& path, std::string_view problem) const;

private:
    const std::string* list_ = nullptr;
    std::size_t index_ = 0;
};

/// A value of a change or of a request that names a position, and its place.
using ChangeValue = kxframework::JsonCursor<const Json, ChangeFailure>;

/// A place in a text as LSP counts it: lines from 0 (a line ends at LF, CR LF
/// or a lone CR), characters from 0 in UTF-16 code units.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t character = 0;
};

/// The byte offset of a position in `text`; a ChangeError when the text has no such place.
std::size_t offsetIn(const std::string& text, Position position);
/// The position of a byte offset of `text` (at most its size).
Position positionIn(const std::string& text, std::size_t offset);

/// The {line, character} object `name` of `object`; a ChangeError naming its place when it is none.
Position positionAt(const ChangeValue& object, const char* name);

class TextDocument {
public:
    explicit TextDocument(std::string text) : text_(std::move(text)) {}

    const std::string& text() const noexcept { return text_; }

    /// Applies `contentChanges` of a didChange in order, all or none.
    void apply(const Json& contentChanges);

    std::size_t offsetOf(Position position) const { return offsetIn(text_, position); }
    Position positionOf(std::size_t offset) const { return positionIn(text_, offset); }

private:
    /// One change, checked whole before the text is changed.
    void applyOne(const ChangeValue& change);

    std::string text_;
};

}  // namespace vkcheck::lsp
