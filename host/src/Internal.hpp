#pragma once

// Helpers shared by the loaders of the runtime; not part of the interface.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kxhost::detail {

/// The whole content of a file; a HostError naming the file when it cannot be read.
std::string readFile(const std::string& path);

/// "<source>: JSON parse error at line L, column C (byte B): what went wrong",
/// from the message and byte position of a nlohmann parse error.
std::string jsonParseErrorMessage(const std::string& source, std::size_t byte, const std::string& what);

/// Replaces what is not valid UTF-8 so that a message can go into JSON.
std::string sanitizeUtf8(std::string_view text);

/// One step of a member path: ".key" for plain keys, "[\"key\"]" otherwise.
void appendKey(std::string& path, std::string_view key);

/// A decimal 32-bit integer, the whole text and nothing else.
bool parseInt32(std::string_view text, std::int32_t& value);

}  // namespace kxhost::detail
