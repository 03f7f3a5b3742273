#pragma once

#include <string>
#include <string_view>

namespace kxhost::detail {

/// Replaces what is not valid UTF-8 so that a message can go into JSON.
std::string sanitizeUtf8(std::string_view text);

}  // namespace kxhost::detail
