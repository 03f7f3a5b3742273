#pragma once

// The one escaping of outside text for every output: names and texts from
// models and catalogs reach a terminal, a JSON document, an XML report or an
// HTML page with their control and bidirectional characters escaped, so that
// no model can act on whatever shows them.

#include <cstddef>
#include <string>
#include <string_view>

namespace vkcheck {

/// A character no report or message shows raw: a C0 control, DEL, a C1
/// control (U+0080 to U+009F), a bidirectional control (U+061C, U+200E,
/// U+200F, U+202A to U+202E, U+2066 to U+2069: they reorder the text around
/// them, so that "rtl\u202Eexe.live" reads as another name), or a byte that
/// starts no UTF-8 sequence.
struct UnsafeCharacter {
    std::size_t length = 0;  // bytes it takes; 0 when the character there is safe
    char32_t code = 0;       // its code point, or the byte that is no UTF-8
    bool utf8 = true;        // false for a byte that is no UTF-8
};

/// The unsafe character that starts at `at`, or one of length 0.
UnsafeCharacter unsafeCharacterAt(std::string_view text, std::size_t at);

/// Appends \uXXXX, upper-case hex for people, lower-case as JSON serialisers write it.
void appendUnicodeEscape(std::string& out, char32_t code, bool lowerCase = false);

/// The text with every unsafe character written as an escape, so that no
/// model can move the cursor, retitle the window, clear the screen or
/// reorder a line: C0 controls as \t, \n, \r or \xNN, DEL as \x7F, C1 and
/// bidirectional controls as \uXXXX (\u009B, \u202E), bytes that are no
/// UTF-8 as \xNN, and the backslash as \\ so that an escape in the output is
/// never ambiguous. Every text, message and log line of the runner that
/// carries outside text goes through it.
std::string escapeControls(std::string_view text);

/// The same characters, each as \uXXXX (bytes that are no UTF-8 as \xNN),
/// the line feed and the backslash left as they are: for XML 1.0, which
/// cannot carry most controls, not even as references.
std::string escapeControlsAsUnicode(std::string_view text);

/// A JSON text with DEL, the C1 and the bidirectional controls, which JSON
/// may carry raw, written as \u escapes too (all of them stand only inside
/// strings, so the text means the same).
std::string terminalSafeJson(const std::string& json);

/// The length of the well-formed UTF-8 sequence that starts at `at` (no
/// overlong forms, no surrogates), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

/// Text as HTML character data or attribute value, its control and
/// bidirectional characters shown as escapes (escapeControls), as the page's
/// script shows the texts it renders.
std::string escapeHtml(const std::string& text);

}  // namespace vkcheck
