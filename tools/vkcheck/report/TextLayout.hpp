#pragma once

// Wording and columns of the reports people read.

#include <cstddef>
#include <string>

namespace vkcheck {

/// "1 block", "2 blocks".
std::string plural(std::size_t count, const char* word);

/// The text filled with spaces to `width`, on the left when `right`.
std::string padded(const std::string& text, std::size_t width, bool right = false);

/// The share of `part` in `whole` with one decimal, "12.5%"; "0.0%" of nothing.
std::string percent(std::size_t part, std::size_t whole);

}  // namespace vkcheck
