#pragma once

// Colour in the reports people read, used only where the user's terminal and
// settings ask for it.

#include <string>

namespace vkcheck {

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
