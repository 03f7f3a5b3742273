#pragma once

#include <cstddef>
#include <string>

namespace kxhost::detail {

/// The whole content of a regular file, with `padding` bytes of spare capacity
/// after it; a HostError naming the file when it cannot be read or is anything
/// but a regular file (a folder, a device, a FIFO: "…: not a regular file").
/// A large file is read on up to `jobs` threads (0: the cores available),
/// which also share the first touch of its fresh memory.
std::string readFile(const std::string& path, std::size_t padding = 0, unsigned jobs = 1);

}  // namespace kxhost::detail
