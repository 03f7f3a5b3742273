#pragma once

// A JSON file read as the runtime reads its configurations and catalogs, for
// the runner's own formats.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Files read as a tree nest at most this many levels of lists and objects.
constexpr std::size_t kMaxJsonTreeDepth = 512;

/// The document of a regular file. A file that cannot be read, is not a
/// regular file, is not JSON or nests deeper than kMaxJsonTreeDepth is a
/// HostError with `messageId` naming the file and the place, as the runtime's
/// loaders do ("<file>: JSON parse error at line L, column C (byte B): …");
/// memory stays within a small multiple of the file's size.
KXHOST_API nlohmann::ordered_json readJsonFile(const std::string& path, const std::string& messageId);

}  // namespace kxhost
