#pragma once

// Finds the blocks of a model by full path, descending from the top level
// child by child instead of building every block's path.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kxhost/Model.hpp"

namespace vkcheck::serve {

class BlockPaths {
public:
    explicit BlockPaths(const kxhost::Model& model) : model_(model) {}

    /// The blocks whose full path is `path`: how many, and one of them (null when none).
    struct Found {
        const VKBlock* block = nullptr;
        std::size_t count = 0;
    };
    Found find(std::string_view path);
    /// Calls fn for every block whose full path is `path`.
    void forEach(std::string_view path, const std::function<void(const VKBlock&)>& fn);

    /// What an edit changes, told before or right after it: each keeps the index true.
    /// The children of `parent` (null: the top level) are added, removed or reordered.
    void childrenChanged(const VKBlock* parent);
    /// The block's name changed.
    void renamed(const VKBlock& block);
    /// The block and its subtree leave the model: their handles may name other blocks later.
    void removing(const VKBlock& root);
    /// Forgets everything: after edits that were undone.
    void clear() { levels_.clear(); }

private:
    /// Positions of one parent's children, ordered by name (then position).
    using Level = std::vector<std::uint32_t>;
    using Children = std::vector<std::unique_ptr<VKBlock>>;

    Level& levelOf(double parent, const Children& children);
    void descend(double parent, const Children& children, std::string_view rest,
                 const std::function<void(const VKBlock&)>& fn);

    const kxhost::Model& model_;
    std::unordered_map<double, Level> levels_;  // by the parent's handle; 0: the top level, no block's handle
};

}  // namespace vkcheck::serve
