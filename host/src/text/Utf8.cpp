/*
 * Drops invalid sequences from UTF-8 text by converting it from UTF-8 to UTF-8 in skip mode, and
 * copies plain ASCII as it is.
 */
#include "Utf8_p.hpp"

#include <boost/locale/encoding_utf.hpp>

namespace kxhost::detail {

std::string sanitizeUtf8(std::string_view text) {
    // Fast path: plain ASCII needs nothing.
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) { ascii = false; break; }
    }
    if (ascii) return std::string(text);
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(), boost::locale::conv::skip);
}

}  // namespace kxhost::detail
