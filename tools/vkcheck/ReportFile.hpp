#pragma once

#include <string>

namespace vkcheck {

/// Writes a finished text to a file or, for an empty `target`, to standard
/// output. A file is written to a temporary name in its folder and renamed
/// over the target only when complete, so a failed run leaves the old file
/// or none. Any failure throws std::runtime_error naming the target.
void writeOutput(const std::string& target, const std::string& text);

}  // namespace vkcheck
