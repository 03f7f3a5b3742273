#pragma once

// Block handles: unique across all models of the process, found again by
// blockByHandle while their model lives.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "vkobject/VKBlock.hpp"

namespace kxhost::detail {

/// Each model takes a contiguous range [first, first + count) of handles in
/// depth-first order, so a look-up is one search among the live models and
/// one index.
class HandleRegistry {
public:
    static HandleRegistry& instance();

    /// The first of `count` consecutive handles that no other model has. The
    /// count is process-wide, not per registry: handles stay unique even
    /// across a replaced registry.
    static std::uint64_t reserve(std::size_t count);

    /// Makes the blocks, in handle order from `first`, findable.
    void add(std::uint64_t first, std::vector<const VKBlock*> blocks);
    void remove(std::uint64_t first);
    /// The live block with that handle, or null.
    const VKBlock* find(double handle) const;

    /// Points a handle of a live range at another block (null: none); an
    /// edited model replaces, detaches and reattaches blocks this way.
    void rebind(double handle, const VKBlock* block);
    /// Drops the range holding that handle when none of its handles names a
    /// block any more; answers the range's first handle, or 0 when it stays.
    std::uint64_t eraseIfEmpty(double handle);

private:
    struct Range {
        std::vector<const VKBlock*> blocks;
        std::size_t live = 0;  // non-null entries
    };
    Range* rangeOf(std::uint64_t key, std::uint64_t& first);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Range> ranges_;
};

}  // namespace kxhost::detail
