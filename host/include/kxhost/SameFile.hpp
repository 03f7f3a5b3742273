#pragma once

#include <string>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Whether both paths name one existing file: the same device and inode, so
/// another spelling of the path, a hard link or a symbolic link to it count.
KXHOST_API bool sameFile(const std::string& a, const std::string& b);

}  // namespace kxhost
