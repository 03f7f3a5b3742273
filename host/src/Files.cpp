/*
 * Reads a file into a string in binary mode, so bytes and line ends arrive unchanged, and turns
 * failures to open it into HostErrors.
 */
#include "Files_p.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Utf8_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost::detail {

std::string readFile(const std::string& path, std::size_t padding) {
    std::error_code ec;
    // Tested first because some platforms let a folder be opened like a file. With `ec` a failed
    // query does not throw but falls through to the open below.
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
        // Reserving before the resize leaves the padding as spare capacity behind the text.
        content.reserve(static_cast<std::size_t>(size) + padding);
        content.resize(static_cast<std::size_t>(size));
        in.seekg(0, std::ios::beg);
        in.read(content.data(), size);
    } else {  // not seekable: read as a stream
        // Empty files also come this way.
        in.clear();
        in.seekg(0, std::ios::beg);
        std::ostringstream buffer;
        buffer << in.rdbuf();
        content = buffer.str();
    }
    if (in.bad()) throw HostError(sanitizeUtf8(path + ": cannot read file"), "kxhost:file:unreadable");
    return content;
}

}  // namespace kxhost::detail
