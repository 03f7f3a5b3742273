/*
 * Cuts the violations of all models into chunks, formats the chunks in parallel and passes the
 * texts on strictly in index order. findingChunks makes the work list, formatInOrder runs it
 * through a ring of reused buffers, and writeViolationElements joins the two for a JSON array. In
 * the threaded path one mutex guards the progress counters and flags, while formatting and writing
 * run outside it.
 */
#include "ReportChunks.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "kxhost/Parallel.hpp"

namespace vkcheck {

std::vector<FindingChunk> findingChunks(const std::vector<ModelReport>& models, std::size_t size) {
    std::vector<FindingChunk> chunks;
    for (std::size_t m = 0; m < models.size(); ++m) {
        // An unreadable model counts as zero findings, and the do-while still gives it one empty
        // chunk. With size 512, 1200 violations give [0, 512), [512, 1024) and [1024, 1200). The
        // size must be at least 1, or first would never advance.
        const std::size_t count = models[m].loadError.empty() ? models[m].result.violations.size() : 0;
        std::size_t first = 0;
        do {
            const std::size_t last = std::min(count, first + size);
            chunks.push_back(FindingChunk{m, first, last});
            first = last;
        } while (first < count);
    }
    return chunks;
}

std::size_t firstFullChunk(const std::vector<FindingChunk>& chunks) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].last > chunks[i].first) return i;
    return chunks.size();
}

bool closesModel(const FindingChunk& chunk, const std::vector<ModelReport>& models) {
    const auto& report = models[chunk.model];
    return !report.loadError.empty() || chunk.last == report.result.violations.size();
}

void formatInOrder(std::size_t count, unsigned jobs, const std::function<void(std::size_t, std::string&)>& format,
                   const std::function<void(std::size_t, const std::string&)>& write) {
    const unsigned workers = kxhost::workersFor(count, jobs);
    if (workers <= 1) {
        std::string buffer;
        for (std::size_t i = 0; i < count; ++i) {
            buffer.clear();
            format(i, buffer);
            write(i, buffer);
        }
        return;
    }
    // A ring of slots: chunk i is formatted into slot i % window once chunk
    // i - window is written. Chunks are handed out in index order, so the
    // oldest chunk not written is always being formatted or waits for the
    // writer: no thread waits for one that waits itself.
    const std::size_t window = std::size_t{workers} * 2;
    std::vector<std::string> slots(window);
    std::vector<char> ready(window, 0);
    std::mutex mutex;
    std::condition_variable slotFreed;
    std::size_t written = 0;  // chunks written; the slots of the next `window` ones are theirs
    bool writing = false;     // a thread writes the ready chunks in order
    bool failed = false;

    auto fail = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        failed = true;
        // Threads waiting for a slot must wake here, since after a failure written may never
        // advance far enough to release them.
        slotFreed.notify_all();
    };
    kxhost::parallelFor(count, workers, [&](std::size_t index, unsigned) {
        const std::size_t slot = index % window;
        {
            std::unique_lock<std::mutex> lock(mutex);
            slotFreed.wait(lock, [&] { return failed || index < written + window; });
            if (failed) return;
        }
        // No lock is needed for the text: the wait above ensures that the slot's previous chunk is
        // written, and no other index in the window maps to this slot.
        slots[slot].clear();
        try {
            format(index, slots[slot]);
        } catch (...) {
            fail();
            throw;
        }
        std::unique_lock<std::mutex> lock(mutex);
        ready[slot] = 1;
        // The chunk cannot be missed: the writer checks ready again under this mutex before it
        // gives up the role.
        if (writing) return;  // the writer takes it in its turn
        writing = true;
        // Stops at the first gap. If chunks 1 and 2 finish before chunk 0, their threads write
        // nothing, and the thread that finishes 0 writes all three.
        while (!failed && ready[written % window]) {
            const std::size_t next = written;
            // Other threads can format and mark chunks ready during the write. This slot stays
            // reserved because written has not moved yet.
            lock.unlock();
            try {
                write(next, slots[next % window]);
            } catch (...) {
                lock.lock();
                writing = false;
                lock.unlock();
                fail();
                throw;
            }
            lock.lock();
            // The flag must be cleared before the slot is released, or the old mark would pass for
            // the next chunk's text.
            ready[next % window] = 0;
            ++written;
            slotFreed.notify_all();
        }
        writing = false;
    });
}

void writeViolationElements(
    JsonStream& list, const std::vector<ModelReport>& models, unsigned jobs, bool pretty, bool scriptSafe,
    const std::function<void(JsonStream& part, std::size_t model, const kxhost::Violation& violation)>& element) {
    const auto chunks = findingChunks(models);
    const std::size_t depth = list.depth();
    const std::size_t firstFull = firstFullChunk(chunks);
    formatInOrder(
        chunks.size(), jobs,
        [&](std::size_t index, std::string& elements) {
            const auto& chunk = chunks[index];
            const auto& violations = models[chunk.model].result.violations;
            // Just one part is told that it opens the list. With models of 0, 3 and 2 violations
            // that is chunk 1, as the empty chunk 0 adds no element.
            JsonStream part(elements, depth, index == firstFull, pretty, scriptSafe);
            for (std::size_t v = chunk.first; v < chunk.last; ++v) element(part, chunk.model, violations[v]);
        },
        [&](std::size_t, const std::string& elements) { list.splice(elements); });
}

}  // namespace vkcheck
