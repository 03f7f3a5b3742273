#pragma once

// JSON documents of the runner's own formats (baselines, vkcheck merge's
// reports), read as the runtime reads its configurations and catalogs; their
// readers name places with kxframework/JsonCursor.hpp.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Deeper nesting is refused before the tree holds it: every level of the
/// tree costs dozens of bytes, and what walks it may recurse.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// The document in `text`, nested at most kMaxJsonDepth levels; white space
/// costs the parser no more than its bytes. Bad JSON is a HostError with
/// `messageId`: "<source>: JSON parse error at line L, column C (byte B): …",
/// as docs/formats.md describes.
KXHOST_API nlohmann::ordered_json parseJsonText(std::string_view text, const std::string& source,
                                                const std::string& messageId);

/// The document of a regular file, read as parseJsonText reads text. A file
/// that cannot be read or is not a regular file is a HostError with
/// `messageId` naming it; memory stays within a small multiple of its size.
KXHOST_API nlohmann::ordered_json readJsonFile(const std::string& path, const std::string& messageId);

}  // namespace kxhost
