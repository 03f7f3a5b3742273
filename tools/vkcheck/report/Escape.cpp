/*
 * Finds the characters of outside text that must not be shown raw and writes them as visible
 * escapes. unsafeCharacterAt classifies the character at a position, with utf8SequenceLength
 * checking the bytes before codePointOf decodes them. One loop, escaped(), serves both
 * escapeControls forms; escapeHtml works on the output of escapeControls, and terminalSafeJson
 * asks unsafeCharacterAt itself. Nothing is kept between calls.
 */
#include "Escape.hpp"

#include <cstdio>

namespace vkcheck {

namespace {

void hexEscape(std::string& out, unsigned char byte) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

/// The Unicode property Bidi_Control.
bool isBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

// Needs a `length` of 2 to 4 as utf8SequenceLength returned it, since nothing is checked here. The
// bytes E2 80 AE give 0x2 << 12 | 0x00 << 6 | 0x2E, which is U+202E.
char32_t codePointOf(std::string_view text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    switch (length) {
        case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

/// How the two forms of escapeControls differ.
struct EscapeForm {
    bool unicodeOnly;  // C0 and DEL as \uXXXX too, the line feed and the backslash kept
};

std::string escaped(std::string_view text, EscapeForm form) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {  // the common case: printable ASCII
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c == '\\' && !form.unicodeOnly) {
            out += "\\\\";
            ++i;
            continue;
        }
        const UnsafeCharacter unsafe = unsafeCharacterAt(text, i);
        if (unsafe.length == 0) {
            // What gets here is a backslash to keep or a well-formed multi-byte character.
            // utf8SequenceLength is 0 for ASCII, so the backslash needs its own length of 1, or
            // `i` would not advance.
            const std::size_t length = c == '\\' ? 1 : utf8SequenceLength(text, i);
            out.append(text, i, length);
            i += length;
            continue;
        }
        i += unsafe.length;
        if (!unsafe.utf8) {
            hexEscape(out, static_cast<unsigned char>(unsafe.code));
        } else if (form.unicodeOnly) {
            if (unsafe.code == '\n')
                out += '\n';
            else
                appendUnicodeEscape(out, unsafe.code);
        } else if (unsafe.code >= 0x80) {
            appendUnicodeEscape(out, unsafe.code);
        } else if (unsafe.code == '\t') {
            out += "\\t";
        } else if (unsafe.code == '\n') {
            out += "\\n";
        } else if (unsafe.code == '\r') {
            out += "\\r";
        } else {
            hexEscape(out, static_cast<unsigned char>(unsafe.code));
        }
    }
    return out;
}

}  // namespace

UnsafeCharacter unsafeCharacterAt(std::string_view text, std::size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c < 0x20 || c == 0x7F) return {1, c, true};
    if (c < 0x80) return {};
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) return {1, c, false};
    const char32_t code = codePointOf(text, at, length);
    // The lowest two-byte sequence is C2 80, so a code up to 0x9F is a C1 control here.
    if (code <= 0x9F || isBidiControl(code)) return {length, code, true};
    return {};
}

void appendUnicodeEscape(std::string& out, char32_t code, bool lowerCase) {
    // Room for six characters and the terminator; a code above 0xFFFF would be cut off. The codes
    // that unsafeCharacterAt reports as unsafe UTF-8 end at U+2069.
    char buffer[7];
    std::snprintf(buffer, sizeof buffer, lowerCase ? "\\u%04x" : "\\u%04X", static_cast<unsigned>(code));
    out += buffer;
}

std::string escapeControls(std::string_view text) { return escaped(text, EscapeForm{false}); }

std::string escapeControlsAsUnicode(std::string_view text) { return escaped(text, EscapeForm{true}); }

std::string terminalSafeJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        // Below DEL only the serializer's own escapes and the document's layout stand.
        const UnsafeCharacter unsafe =
            static_cast<unsigned char>(json[i]) >= 0x7F ? unsafeCharacterAt(json, i) : UnsafeCharacter{};
        if (unsafe.length && unsafe.utf8) {
            appendUnicodeEscape(out, unsafe.code, /*lowerCase=*/true);
            i += unsafe.length;
        } else {
            out += json[i++];
        }
    }
    return out;
}

std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // A second byte below A0 would encode a code under U+0800, which fits in two bytes: an
        // overlong form.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        // A second byte above 8F would pass U+10FFFF, the end of Unicode.
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below: a sequence cut off by the end of the text counts as
    // malformed.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

// Control escapes come first: they add only backslashes, letters and digits, which the markup pass
// leaves alone. Both quote marks are replaced, so the result fits an attribute in either kind of
// quotes.
std::string escapeHtml(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : escapeControls(text)) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace vkcheck
