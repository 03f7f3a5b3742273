/*
 * Small helpers that turn counts and texts into the words and columns of a readable report.
 */
#include "TextLayout.hpp"

#include <cstdio>

namespace vkcheck {

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string padded(const std::string& text, std::size_t width, bool right) {
    if (text.size() >= width) return text;
    const std::string fill(width - text.size(), ' ');
    return right ? fill + text : text + fill;
}

std::string percent(std::size_t part, std::size_t whole) {
    char buffer[16];
    // A zero `whole` is caught before the division; 1 of 8 gives 12.5%.
    std::snprintf(buffer, sizeof buffer, "%.1f%%", whole ? 100.0 * static_cast<double>(part) / whole : 0.0);
    return buffer;
}

}  // namespace vkcheck
