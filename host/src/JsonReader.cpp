/*
 * Reads whole files, turns nlohmann parse errors into messages that begin with the source and a
 * position, and offers small helpers for member paths and integers. jsonParseErrorMessage passes
 * its result through sanitizeUtf8, because the library's text may quote bytes of the broken
 * document. The functions share no state and can be called in any order.
 */
#include "JsonReader_p.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/locale/encoding_utf.hpp>

#include "kxhost/HostError.hpp"

namespace kxhost::detail {

std::string readFile(const std::string& path) {
    std::error_code ec;
    // On some platforms a folder opens like a file and fails only on reading, so it is refused
    // beforehand. With the error_code overload a missing path simply counts as no folder, and the
    // open below reports it.
    if (std::filesystem::is_directory(path, ec)) throw HostError(path + ": is a folder, not a file", "kxhost:file:unreadable");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int err = errno;
        throw HostError(sanitizeUtf8(path + ": cannot open file: " + (err ? std::strerror(err) : "unknown reason")),
                        "kxhost:file:unreadable");
    }
    std::string content;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    if (size > 0) {
        content.resize(static_cast<std::size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(content.data(), size);
    } else {  // not seekable: read as a stream
        // tellg gives -1 when the seek failed and 0 for a file that reports no size. clear()
        // removes the failed state, which would otherwise stop the read.
        in.clear();
        in.seekg(0, std::ios::beg);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        content = buffer.str();
    }
    if (in.bad()) throw HostError(sanitizeUtf8(path + ": cannot read file"), "kxhost:file:unreadable");
    return content;
}

std::string jsonParseErrorMessage(const std::string& source, std::size_t byte, const std::string& what) {
    // nlohmann: "[json.exception.parse_error.101] parse error at line 1, column 10: syntax error ..."
    std::string location;
    std::string detail = what;
    static constexpr std::string_view marker = "parse error at ";
    const auto at = what.find(marker);
    if (at != std::string::npos) {
        const auto rest = what.substr(at + marker.size());
        const auto colon = rest.find(": ");
        if (colon != std::string::npos) {
            location = rest.substr(0, colon);
            detail = rest.substr(colon + 2);
        }
    } else if (const auto bracket = what.find("] "); bracket != std::string::npos) {
        detail = what.substr(bracket + 2);
        if (detail.rfind("parse error: ", 0) == 0) detail = detail.substr(13);
    }
    std::string message = source + ": JSON parse error at ";
    if (!location.empty()) message += location + " (byte " + std::to_string(byte) + ")";
    else message += "byte " + std::to_string(byte);
    message += ": " + detail;
    return sanitizeUtf8(message);
}

std::string sanitizeUtf8(std::string_view text) {
    // Fast path: plain ASCII needs nothing.
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) { ascii = false; break; }
    }
    if (ascii) return std::string(text);
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(), boost::locale::conv::skip);
}

void appendKey(std::string& path, std::string_view key) {
    // An empty key is not plain and becomes [""], since a bare dot would hide it in the path.
    bool plain = !key.empty();
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        if (!path.empty()) path += '.';
        path.append(key);
        return;
    }
    path += "[\"";
    for (char c : key) {
        switch (c) {
            case '"': path += "\\\""; break;
            case '\\': path += "\\\\"; break;
            case '\n': path += "\\n"; break;
            case '\r': path += "\\r"; break;
            case '\t': path += "\\t"; break;
            default: path += c;
        }
    }
    path += "\"]";
}

bool parseInt32(std::string_view text, std::int32_t& value) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    // Parsed into a local so that the caller's value stays as it was on failure. from_chars takes
    // a minus sign but neither a plus sign nor leading blanks, and stops before last on a text
    // such as 12x.
    std::int32_t parsed = 0;
    const auto result = std::from_chars(first, last, parsed, 10);
    if (result.ec != std::errc() || result.ptr != last) return false;
    value = parsed;
    return true;
}

}  // namespace kxhost::detail
