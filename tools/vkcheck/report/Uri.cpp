/*
 * Percent-encodes a path byte by byte, keeping '/' so that its segments survive.
 */
#include "Uri.hpp"

namespace vkcheck {

std::string uriPath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, so that bytes from 0x80 up give valid table indexes: 0xC3 picks entries 12 and 3
    // and becomes %C3.
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

}  // namespace vkcheck
