#pragma once

// Block handles: unique across all models of the process, found again by
// blockByHandle while their model lives.

#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vkobject/VKBlock.hpp"

namespace kxhost::detail {

/// Puts the handle reservations of models loaded on several threads in the
/// order of their tickets, so each model gets the handles that loading the
/// models one after the other would give it. A thread holds a ticket while
/// it loads one model; reserve() then waits for the ticket's turn, and
/// pass() gives the turn on when the load reserved nothing (it failed, or
/// the model has no block).
class ReservationOrder {
public:
    class Ticket {
    public:
        Ticket(ReservationOrder& order, std::size_t number);
        ~Ticket();  // passes the turn on if the load did not
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

    private:
        friend class HandleRegistry;
        ReservationOrder& order_;
        std::size_t number_;
        bool used_ = false;
        Ticket* previous_;
    };

private:
    friend class HandleRegistry;
    void awaitTurn(std::size_t number);
    void passTurn();

    std::mutex mutex_;
    std::condition_variable turn_;
    std::size_t next_ = 0;
};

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

    // Look-ups come from every thread of a parallel walk; models are added and removed rarely.
    mutable std::shared_mutex mutex_;
    std::map<std::uint64_t, Range> ranges_;
};

/// A handle as messages name it: every digit that tells one handle from another.
std::string handleText(double handle);

}  // namespace kxhost::detail
