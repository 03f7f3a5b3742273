/*
 * Rewrites text so that a terminal shows control characters instead of obeying them, and decides
 * on colour. escapeControls walks plain text, using sequenceLength to tell well-formed UTF-8 from
 * stray bytes, while terminalSafeJson touches just DEL and the C1 controls of a finished JSON
 * text. The palette's strings are themselves control sequences, so text has to be escaped before
 * it is wrapped in them, not after.
 */
#include "Terminal.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vkcheck {

namespace {

void hexEscape(std::string& out, unsigned char byte) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", byte);
    out += buffer;
}

/// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The narrowed bounds rule out overlong forms and code points beyond U+10FFFF: after E0 comes
    // at least A0, after F0 at least 90, after F4 at most 8F. C0 and C1 could only start overlong
    // forms, so they are no lead bytes here.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed. This test has to come before
    // the reads of the later bytes.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

std::string escapeControls(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\\': out += "\\\\"; break;
                default:
                    if (c < 0x20 || c == 0x7F)
                        hexEscape(out, c);
                    else
                        out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(text, i);
        // Only one byte is consumed, so decoding resumes right after it: E2 41 becomes \xE2
        // followed by A.
        if (length == 0) {
            hexEscape(out, c);
            ++i;
        } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            char buffer[7];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned char>(text[i + 1]));
            out += buffer;
            i += 2;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

std::string terminalSafeJson(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        // The lower bound is needed because this function, unlike escapeControls, does not check
        // the UTF-8 first.
        const bool c1 = c == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) <= 0x9F &&
                        static_cast<unsigned char>(json[i + 1]) >= 0x80;
        if (c == 0x7F || c1) {
            char buffer[7];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c1 ? static_cast<unsigned char>(json[i + 1]) : c);
            out += buffer;
            if (c1) ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

ColorMode colorModeOf(const std::string& name) {
    if (name == "always") return ColorMode::Always;
    if (name == "never") return ColorMode::Never;
    // Any other name falls back to Auto instead of failing.
    return ColorMode::Auto;
}

bool useColor(ColorMode mode, bool toStandardOutput) {
    if (mode != ColorMode::Auto) return mode == ColorMode::Always;
    // The order matters: NO_COLOR wins over CLICOLOR_FORCE, which in turn skips the terminal tests
    // below.
    if (isSet("NO_COLOR")) return false;
    if (const char* force = std::getenv("CLICOLOR_FORCE"); force && *force && std::strcmp(force, "0") != 0)
        return true;
    if (!toStandardOutput || !::isatty(STDOUT_FILENO)) return false;
    // An unset TERM does not switch colour off.
    const char* term = std::getenv("TERM");
    return !(term && std::strcmp(term, "dumb") == 0);
}

Palette Palette::colored() {
    Palette palette;
    palette.file = "\x1b[1m";
    palette.warning = "\x1b[1;35m";
    palette.error = "\x1b[1;31m";
    palette.id = "\x1b[36m";
    palette.detail = "\x1b[2m";
    palette.reset = "\x1b[0m";
    return palette;
}

}  // namespace vkcheck
