/*
 * Parses a K/N share and cuts the file list accordingly.
 */
#include "Shard.hpp"

#include <charconv>
#include <stdexcept>

namespace vkcheck {

namespace {

// The number must fill the whole range: "2x" fails because parsing stops before the end.
bool parseCount(const char* first, const char* last, std::size_t& value) {
    if (first == last) return false;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

}  // namespace

Shard parseShard(const std::string& text) {
    const auto slash = text.find('/');
    Shard shard;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // The npos test comes first, since the pointer arithmetic after it needs a real slash
    // position.
    if (slash == std::string::npos || !parseCount(begin, begin + slash, shard.index) ||
        !parseCount(begin + slash + 1, end, shard.count) || shard.count == 0 || shard.index == 0 ||
        shard.index > shard.count || shard.count > 1000000)
        throw std::invalid_argument("--shard: '" + text + "' is not K/N with 1 <= K <= N <= 1000000 (say 2/4)");
    return shard;
}

// Needs an index of at least 1, or the subtraction wraps. Ten files in 4 shares are cut at 0, 2,
// 5, 7 and 10; with more shares than files, some are empty.
std::vector<std::string> shareOf(const std::vector<std::string>& files, const Shard& shard) {
    const std::size_t n = files.size();
    const std::size_t first = (shard.index - 1) * n / shard.count;
    const std::size_t last = shard.index * n / shard.count;
    return std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(first),
                                    files.begin() + static_cast<std::ptrdiff_t>(last));
}

}  // namespace vkcheck
