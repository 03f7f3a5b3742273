#pragma once

// Block handles: unique across all models of the process, found again by
// blockByHandle while their model lives.

#include <cstddef>
#include <cstdint>
#include <map>
#include <shared_mutex>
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

private:
    // Look-ups come from every thread of a parallel walk; models are added and removed rarely.
    mutable std::shared_mutex mutex_;
    std::map<std::uint64_t, std::vector<const VKBlock*>> ranges_;
};

}  // namespace kxhost::detail
