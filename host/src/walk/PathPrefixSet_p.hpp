#pragma once

// A set of block paths that answers "does this block lie at or below one of
// them" in time bounded by the block's path, whatever the size of the set.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class VKBlock;

namespace kxhost {

/// Paths are compared as '/'-separated segments: a path P lies at or below an
/// entry E when P == E or P starts with E + "/", which holds exactly when E's
/// segments are the first segments of P's. The entries form a tree of
/// segments; a block's path is fed to it from its parent chain without being
/// built, one hash lookup per segment.
class PathPrefixSet {
public:
    explicit PathPrefixSet(std::vector<std::string> paths);
    PathPrefixSet(const PathPrefixSet&) = delete;
    PathPrefixSet& operator=(const PathPrefixSet&) = delete;

    const std::vector<std::string>& paths() const noexcept { return paths_; }
    /// Whether the block's full path lies at or below one of the paths.
    bool covers(const VKBlock& block) const;
    /// The same for a path given as text.
    bool covers(std::string_view path) const;

private:
    using Node = std::uint32_t;
    static constexpr Node kRoot = 0;
    // What feeding text to the tree answers: a node reached, or the end of the search.
    static constexpr std::int64_t kCovered = -1;
    static constexpr std::int64_t kOutside = -2;

    struct Edge {
        Node from;
        std::string_view segment;
        bool operator==(const Edge& other) const noexcept {
            return from == other.from && segment == other.segment;
        }
    };
    struct EdgeHash {
        std::size_t operator()(const Edge& edge) const noexcept {
            return std::hash<std::string_view>{}(edge.segment) ^ (std::size_t(edge.from) * 0x9E3779B97F4A7C15ull);
        }
    };

    /// Follows the segments of `text` from `node`; the first segment continues
    /// the one that `node` ended with a '/' in between.
    std::int64_t feed(std::int64_t node, std::string_view text) const;
    std::int64_t descend(const VKBlock& block) const;

    std::vector<std::string> paths_;  // never changed after construction: the edges view into it
    std::unordered_map<Edge, Node, EdgeHash> edges_;
    std::vector<char> terminal_;  // per node: one of the paths ends here
};

}  // namespace kxhost
