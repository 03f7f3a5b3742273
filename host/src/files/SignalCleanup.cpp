/*
 * Keeps a fixed table of temporary files for a signal handler to unlink. A writer claims a free
 * entry, fills it and then marks it live; the handler acts only on live ones, so neither side
 * needs a lock. The folder descriptor must stay open while its entry is live.
 */
#include "SignalCleanup_p.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace kxhost::detail {

namespace {

// kFilling reserves an entry for one thread while its folder and name are incomplete, and the
// handler skips it.
enum State : int { kFree, kFilling, kLive };

struct Entry {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the table");

// Writers at once in one process: a report, a baseline, a few saves.
std::array<Entry, 64> table;

void removeTemporaries(int signal) {
    for (auto& entry : table)
        if (entry.state.load(std::memory_order_acquire) == kLive) ::unlinkat(entry.folder, entry.name, 0);
    // With its default action back, the signal, blocked until the handler
    // returns, then ends the process as it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

void installHandler() {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
            continue;
        struct sigaction action {};
        action.sa_handler = removeTemporaries;
        // Blocks other signals during the handler, so a second terminating signal cannot interrupt
        // the unlinking.
        sigfillset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int registerTemporary(int folder, const std::string& name) noexcept {
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    // A longer name would overrun the entry's buffer, which has room for NAME_MAX bytes and the
    // terminator.
    if (name.size() > NAME_MAX) return -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        int expected = kFree;
        if (!table[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        table[i].folder = folder;
        std::memcpy(table[i].name, name.c_str(), name.size() + 1);
        // The release pairs with the handler's acquire load: whoever sees kLive also sees the
        // folder and name written above.
        table[i].state.store(kLive, std::memory_order_release);
        return static_cast<int>(i);
    }
    return -1;
}

void unregisterTemporary(int entry) noexcept {
    if (entry >= 0) table[static_cast<std::size_t>(entry)].state.store(kFree, std::memory_order_release);
}

}  // namespace kxhost::detail
