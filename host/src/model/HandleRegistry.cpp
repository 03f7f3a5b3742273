/*
 * Hands out runs of consecutive block handles and finds the block behind a handle. A caller
 * reserves a run, then adds its blocks under the run's first number; lookups share the lock,
 * changes take it alone. Reservations made under tickets happen in the order of the ticket
 * numbers.
 */
#include "HandleRegistry_p.hpp"

#include <atomic>
#include <mutex>
#include <sstream>

#include "core/ReplaceableInstance_p.hpp"
#include "kxhost/Model.hpp"

namespace kxhost::detail {

namespace {
std::atomic<std::uint64_t> nextHandle{1};
thread_local ReservationOrder::Ticket* currentTicket = nullptr;
}  // namespace

ReservationOrder::Ticket::Ticket(ReservationOrder& order, std::size_t number)
    : order_(order), number_(number), previous_(currentTicket) {
    currentTicket = this;
}

// A ticket that reserved nothing still waits for its turn and passes it on; otherwise the later
// numbers would wait forever.
ReservationOrder::Ticket::~Ticket() {
    currentTicket = previous_;
    if (used_) return;
    order_.awaitTurn(number_);
    order_.passTurn();
}

void ReservationOrder::awaitTurn(std::size_t number) {
    std::unique_lock<std::mutex> lock(mutex_);
    turn_.wait(lock, [&] { return next_ == number; });
}

void ReservationOrder::passTurn() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++next_;
    }
    // Each waiter wants its own number, so waking just one could miss the thread whose turn it is.
    turn_.notify_all();
}

HandleRegistry& HandleRegistry::instance() { return ReplaceableInstance<HandleRegistry>::get(); }

std::uint64_t HandleRegistry::reserve(std::size_t count) {
    ReservationOrder::Ticket* ticket = currentTicket;
    // Only the first reservation under a ticket waits; later ones take the next free numbers at
    // once.
    if (!ticket || ticket->used_) return nextHandle.fetch_add(count);
    ticket->order_.awaitTurn(ticket->number_);
    const std::uint64_t first = nextHandle.fetch_add(count);
    ticket->used_ = true;
    ticket->order_.passTurn();
    return first;
}

void HandleRegistry::add(std::uint64_t first, std::vector<const VKBlock*> blocks) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const std::size_t live = blocks.size();
    ranges_.emplace(first, Range{std::move(blocks), live});
}

void HandleRegistry::remove(std::uint64_t first) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    ranges_.erase(first);
}

const VKBlock* HandleRegistry::find(double handle) const {
    // Up to 2^53 a double holds every whole number exactly; fractions fail the cast back below.
    if (!(handle >= 1.0) || handle > 9007199254740992.0) return nullptr;  // also rejects NaN
    const auto key = static_cast<std::uint64_t>(handle);
    if (static_cast<double>(key) != handle) return nullptr;
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // With runs at 1 (three blocks) and 10, handle 3 steps back to 1 and gives offset 2; handle 5
    // gives offset 4, past the blocks, so null.
    auto it = ranges_.upper_bound(key);
    if (it == ranges_.begin()) return nullptr;
    --it;
    const std::uint64_t offset = key - it->first;
    return offset < it->second.blocks.size() ? it->second.blocks[offset] : nullptr;
}

namespace {
bool handleKey(double handle, std::uint64_t& key) {
    if (!(handle >= 1.0) || handle > 9007199254740992.0) return false;
    key = static_cast<std::uint64_t>(handle);
    return static_cast<double>(key) == handle;
}
}  // namespace

// The caller must hold the lock for as long as it uses the result.
HandleRegistry::Range* HandleRegistry::rangeOf(std::uint64_t key, std::uint64_t& first) {
    auto it = ranges_.upper_bound(key);
    if (it == ranges_.begin()) return nullptr;
    --it;
    if (key - it->first >= it->second.blocks.size()) return nullptr;
    first = it->first;
    return &it->second;
}

void HandleRegistry::rebind(double handle, const VKBlock* block) {
    std::uint64_t key = 0, first = 0;
    if (!handleKey(handle, key)) return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Range* range = rangeOf(key, first);
    if (!range) return;
    const VKBlock*& slot = range->blocks[key - first];
    if (slot && !block) --range->live;
    if (!slot && block) ++range->live;
    slot = block;
}

// Returns the erased run's first handle, or 0, which no reserved run starts at.
std::uint64_t HandleRegistry::eraseIfEmpty(double handle) {
    std::uint64_t key = 0, first = 0;
    if (!handleKey(handle, key)) return 0;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const Range* range = rangeOf(key, first);
    if (!range || range->live != 0) return 0;
    ranges_.erase(first);
    return first;
}

std::string handleText(double handle) {
    std::ostringstream out;
    // 17 significant digits tell any two doubles apart.
    out.precision(17);
    out << handle;
    return out.str();
}

}  // namespace kxhost::detail

namespace kxhost {

const VKBlock* blockByHandle(double handle) { return detail::HandleRegistry::instance().find(handle); }

}  // namespace kxhost
