/*
 * Maps numeric handles to blocks through ranges keyed by their first handle, with look-ups sharing
 * the lock and changes taking it alone. The pointers are not owned, so a range must be removed
 * before its blocks die.
 */
#include "HandleRegistry_p.hpp"

#include <atomic>
#include <mutex>

#include "ReplaceableInstance_p.hpp"
#include "kxhost/Model.hpp"

namespace kxhost::detail {

namespace {
std::atomic<std::uint64_t> nextHandle{1};
}  // namespace

HandleRegistry& HandleRegistry::instance() { return ReplaceableInstance<HandleRegistry>::get(); }

// Counting starts at 1, so 0 is never a handle: reserve(3) gives 1, the next call 4.
std::uint64_t HandleRegistry::reserve(std::size_t count) { return nextHandle.fetch_add(count); }

void HandleRegistry::add(std::uint64_t first, std::vector<const VKBlock*> blocks) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    ranges_.emplace(first, std::move(blocks));
}

void HandleRegistry::remove(std::uint64_t first) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    ranges_.erase(first);
}

const VKBlock* HandleRegistry::find(double handle) const {
    // Up to 2^53 a double holds every integer exactly.
    if (!(handle >= 1.0) || handle > 9007199254740992.0) return nullptr;  // also rejects NaN
    const auto key = static_cast<std::uint64_t>(handle);
    if (static_cast<double>(key) != handle) return nullptr;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // With ranges at 1 (three blocks) and 10, key 3 steps back to 1, offset 2; key 5 has offset 4
    // and finds nothing.
    auto it = ranges_.upper_bound(key);
    if (it == ranges_.begin()) return nullptr;
    --it;
    const std::uint64_t offset = key - it->first;
    return offset < it->second.size() ? it->second[offset] : nullptr;
}

}  // namespace kxhost::detail

namespace kxhost {

const VKBlock* blockByHandle(double handle) { return detail::HandleRegistry::instance().find(handle); }

}  // namespace kxhost
