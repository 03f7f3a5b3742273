/*
 * Looks up blocks by full path through an index that is built level by level, on the first lookup
 * that reaches a level. A level holds child positions sorted by name, so descend() finds the
 * matching children by binary search and recurses into them. The edit notifications drop or repair
 * just the levels they touch, and a dropped level is built again when next needed. Lookups trust
 * the cached order, so an edit that is not reported leaves them searching a stale level.
 */
#include "BlockPaths.hpp"

#include <algorithm>
#include <numeric>
#include <string>

namespace vkcheck::serve {

namespace {

/// Orders a level's positions by the name of the child there, ties by position.
struct ByName {
    const std::vector<std::unique_ptr<VKBlock>>& children;
    std::string_view name(std::uint32_t at) const { return children[at]->pathName(); }
    bool operator()(std::uint32_t a, std::uint32_t b) const {
        const int order = name(a).compare(name(b));
        return order != 0 ? order < 0 : a < b;
    }
    bool operator()(std::uint32_t a, std::string_view key) const { return name(a) < key; }
    bool operator()(std::string_view key, std::uint32_t b) const { return key < name(b); }
};

const std::vector<std::unique_ptr<VKBlock>>& childrenOf(const kxhost::Model& model, const VKBlock* parent) {
    return parent ? parent->children() : model.blocks();
}

double keyOf(const VKBlock* parent) { return parent ? parent->getHandle() : 0; }

}  // namespace

BlockPaths::Level& BlockPaths::levelOf(double parent, const Children& children) {
    auto [it, fresh] = levels_.try_emplace(parent);
    if (fresh) {
        it->second.resize(children.size());
        std::iota(it->second.begin(), it->second.end(), std::uint32_t{0});
        std::sort(it->second.begin(), it->second.end(), ByName{children});
    }
    return it->second;
}

// For a rest of "a/b/c" the names "a", "a/b" and "a/b/c" are tried in turn, and equal names are
// all followed. `level` stays valid while the recursion adds levels, as unordered_map keeps
// references to its elements on growth; erasing is another matter, so `fn` must not report edits
// to the index.
void BlockPaths::descend(double parent, const Children& children, std::string_view rest,
                         const std::function<void(const VKBlock&)>& fn) {
    if (children.empty()) return;
    const Level& level = levelOf(parent, children);
    // A name may hold '/': every '/' of the rest may end this level's name.
    for (std::size_t end = 0; end <= rest.size(); ++end) {
        if (end < rest.size() && rest[end] != '/') continue;
        const std::string_view name = rest.substr(0, end);
        const auto [first, last] = std::equal_range(level.begin(), level.end(), name, ByName{children});
        for (auto at = first; at != last; ++at) {
            const VKBlock& child = *children[*at];
            if (end == rest.size())
                fn(child);
            else
                descend(child.getHandle(), child.children(), rest.substr(end + 1), fn);
        }
    }
}

void BlockPaths::forEach(std::string_view path, const std::function<void(const VKBlock&)>& fn) {
    // A full path is the model's name, then '/' and the name of each block from the top down.
    const std::string& model = model_.name();
    // The model's name alone matches no block. The size test comes first, as it also keeps the
    // index of the last test within the path.
    if (path.size() <= model.size() || path.compare(0, model.size(), model) != 0 || path[model.size()] != '/') return;
    descend(0, model_.blocks(), path.substr(model.size() + 1), fn);
}

BlockPaths::Found BlockPaths::find(std::string_view path) {
    Found found;
    forEach(path, [&](const VKBlock& block) {
        if (!found.block) found.block = &block;
        ++found.count;
    });
    return found;
}

void BlockPaths::childrenChanged(const VKBlock* parent) { levels_.erase(keyOf(parent)); }

void BlockPaths::renamed(const VKBlock& block) {
    const VKBlock* parent = block.parent();
    const auto it = levels_.find(keyOf(parent));
    if (it == levels_.end()) return;
    // Only this child's place in the order changed: take it out and put it back.
    const auto& children = childrenOf(model_, parent);
    const auto slot = std::find_if(children.begin(), children.end(), [&](const auto& child) { return child.get() == &block; });
    const auto at = static_cast<std::uint32_t>(slot - children.begin());
    Level& level = it->second;
    // Searched by position and not by name: the block's name has changed, so the level may no
    // longer be sorted and a binary search could miss it.
    const auto entry = std::find(level.begin(), level.end(), at);
    if (slot == children.end() || entry == level.end()) {  // not the level it was made for: make it again
        levels_.erase(it);
        return;
    }
    level.erase(entry);
    // With the entry taken out the rest is in order again, which lower_bound relies on.
    level.insert(std::lower_bound(level.begin(), level.end(), at, ByName{children}), at);
}

// Reads the parent and the children of `root`, so the subtree must still be intact when this is
// called.
void BlockPaths::removing(const VKBlock& root) {
    if (levels_.empty()) return;
    childrenChanged(root.parent());
    std::vector<const VKBlock*> stack{&root};
    while (!stack.empty()) {
        const VKBlock* block = stack.back();
        stack.pop_back();
        // A block without children has no level to drop, since descend() returns before making
        // one.
        if (block->children().empty()) continue;
        levels_.erase(block->getHandle());
        for (const auto& child : block->children()) stack.push_back(child.get());
    }
}

}  // namespace vkcheck::serve
