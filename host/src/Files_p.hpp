#pragma once

#include <string>

namespace kxhost::detail {

/// The whole content of a file; a HostError naming the file when it cannot be read.
std::string readFile(const std::string& path);

}  // namespace kxhost::detail
