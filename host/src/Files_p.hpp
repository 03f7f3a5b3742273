#pragma once

#include <cstddef>
#include <string>

namespace kxhost::detail {

/// The whole content of a file; a HostError naming the file when it cannot be read.
/// A regular file's text is given `padding` bytes of spare capacity after it.
std::string readFile(const std::string& path, std::size_t padding = 0);

}  // namespace kxhost::detail
