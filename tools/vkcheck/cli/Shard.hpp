#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vkcheck {

/// The K-th (1-based) of N shares.
struct Shard {
    std::size_t index = 1;
    std::size_t count = 1;
};

/// "K/N" with 1 <= K <= N; anything else throws std::invalid_argument with a
/// message that names the text.
Shard parseShard(const std::string& text);

/// The model files of one share: the files in the order given, cut into N
/// consecutive runs whose sizes differ by at most one. The shares of 1/N …
/// N/N, one after the other, are the files given, so reports of the shares
/// joined in that order are the report of all of them.
std::vector<std::string> shareOf(const std::vector<std::string>& files, const Shard& shard);

}  // namespace vkcheck
