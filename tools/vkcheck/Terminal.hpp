#pragma once

// What may reach a terminal: names and texts from models and catalogs are
// shown with their control characters escaped, and colour is used only where
// the user's terminal and settings ask for it.

#include <string>

namespace vkcheck {

/// The text with every control character written as an escape, so that no
/// model can move the cursor, retitle the window or clear the screen:
/// C0 controls as \t, \n, \r or \xNN, DEL as \x7F, C1 controls (U+0080 to
/// U+009F) as \u0080 to \u009F, bytes that are no UTF-8 as \xNN, and the
/// backslash as \\ so that an escape in the output is never ambiguous.
std::string escapeControls(const std::string& text);

/// A JSON text with DEL and the C1 controls, which JSON may carry raw,
/// written as \u escapes too; both stand only inside strings.
std::string terminalSafeJson(const std::string& json);

enum class ColorMode { Auto, Always, Never };

/// Parses "auto", "always" or "never".
ColorMode colorModeOf(const std::string& name);

/// Whether a report gets colour: Always and Never decide; Auto colours a
/// terminal on standard output unless NO_COLOR is set (non-empty) or TERM is
/// "dumb", and CLICOLOR_FORCE (set, not "0") colours any target.
bool useColor(ColorMode mode, bool toStandardOutput);

/// SGR sequences of the text report; empty strings when colour is off.
struct Palette {
    const char* file = "";
    const char* warning = "";
    const char* error = "";
    const char* id = "";
    const char* detail = "";
    const char* reset = "";
    static Palette colored();
};

}  // namespace vkcheck
