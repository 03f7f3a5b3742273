#pragma once

// Text and file utilities of the host. Narrow texts are UTF-8; UTF-16 texts
// are std::u16string. Conversions never throw on malformed input: invalid
// sequences are dropped.

#include <string>

#include "hostapi/Export.hpp"

namespace fl::i18n {
KXHOST_API std::u16string to_ustring(const std::string& text);
KXHOST_API std::string to_string(const std::u16string& text);
}  // namespace fl::i18n

namespace scl::string {
/// UTF-16 to the host's narrow form (UTF-8). With `strict` true a lone
/// surrogate is an error; with false it is dropped.
KXHOST_API std::string cvt_ustring_string(const std::u16string& text, bool strict);
}  // namespace scl::string

/// The installation root the host was started with; empty before one is set.
KXHOST_API std::string svCorvexRoot();

namespace fl::filesystem {
/// Whether a file or folder exists. A backslash counts as a path separator
/// on every platform, so paths built for Windows resolve here too.
KXHOST_API bool exists(const std::u16string& path);
}  // namespace fl::filesystem
