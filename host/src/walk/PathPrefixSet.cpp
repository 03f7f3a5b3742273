// The segment tree of excluded block paths.

#include "PathPrefixSet_p.hpp"

#include <algorithm>

#include "model/BlockAccess_p.hpp"

namespace kxhost {

PathPrefixSet::PathPrefixSet(std::vector<std::string> paths) : paths_(std::move(paths)), terminal_(1, 0) {
    // At most one edge per segment: the table is sized once instead of growing and hashing everything again.
    std::size_t segments = 0;
    for (const std::string& path : paths_) segments += 1 + static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    edges_.reserve(segments);
    terminal_.reserve(segments + 1);
    for (const std::string& path : paths_) {
        Node node = kRoot;
        std::string_view rest(path);
        for (;;) {
            const std::size_t slash = rest.find('/');
            const std::string_view segment = rest.substr(0, slash);
            const auto [it, added] = edges_.try_emplace(Edge{node, segment}, static_cast<Node>(terminal_.size()));
            if (added) terminal_.push_back(0);
            node = it->second;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        terminal_[node] = 1;
    }
}

std::int64_t PathPrefixSet::feed(std::int64_t node, std::string_view text) const {
    for (;;) {
        const std::size_t slash = text.find('/');
        const auto it = edges_.find(Edge{static_cast<Node>(node), text.substr(0, slash)});
        if (it == edges_.end()) return kOutside;
        if (terminal_[it->second]) return kCovered;
        node = it->second;
        if (slash == std::string_view::npos) return node;
        text.remove_prefix(slash + 1);
    }
}

std::int64_t PathPrefixSet::descend(const VKBlock& block) const {
    // Recursion as deep as the block: the model reader bounds the nesting.
    const std::int64_t above = block.parent() ? descend(*block.parent()) : feed(kRoot, VKBlock::RuntimeAccess::model(block)->name());
    return above < 0 ? above : feed(above, block.pathName());
}

bool PathPrefixSet::covers(const VKBlock& block) const { return descend(block) == kCovered; }

bool PathPrefixSet::covers(std::string_view path) const { return feed(kRoot, path) == kCovered; }

}  // namespace kxhost
