#pragma once

#include <string>

#include "scripting/ScriptBridge.hpp"

namespace kxhost::detail {

/// A 1-by-n character array that takes over the text.
cxArray* makeCharArray(std::u16string text);

}  // namespace kxhost::detail
