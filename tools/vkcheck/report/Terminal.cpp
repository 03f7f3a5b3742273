/*
 * Decides from the chosen mode, the environment and the output whether a report is coloured, and
 * supplies the escape sequences for it.
 */
#include "Terminal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vkcheck {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

ColorMode colorModeOf(const std::string& name) {
    if (name == "always") return ColorMode::Always;
    if (name == "never") return ColorMode::Never;
    // Any name other than the two above, not just "auto", ends up here.
    return ColorMode::Auto;
}

bool useColor(ColorMode mode, bool toStandardOutput) {
    if (mode != ColorMode::Auto) return mode == ColorMode::Always;
    // The order of the tests sets the precedence: NO_COLOR beats CLICOLOR_FORCE, which in turn
    // skips the terminal and TERM tests.
    if (isSet("NO_COLOR")) return false;
    if (const char* force = std::getenv("CLICOLOR_FORCE"); force && *force && std::strcmp(force, "0") != 0)
        return true;
    if (!toStandardOutput || !::isatty(STDOUT_FILENO)) return false;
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
