/*
 * Times two fixed workloads, each on one thread and then on many threads at once, and prints the
 * medians as a markdown table. Every thread runs the whole workload, so the total work grows with
 * the thread count and a perfectly scaling machine would show equal times. The workloads use only
 * their own locals until they finish, when each adds its result to one shared atomic.
 */
#include "MachineScaling.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace kxbench {

namespace {

// Takes each workload's result, so the compiler cannot drop the loops as unused. It is touched
// once per run, which keeps contention out of the timing.
std::atomic<std::uint64_t> sink{0};

/// Four independent xorshift chains in scalar registers: the integer units
/// kept busy, no memory touched.
void arithmetic() {
    // The seeds must not be zero: shifts and xors of zero give zero for ever.
    std::uint64_t a = 1, b = 2, c = 3, d = 4;
    auto step = [](std::uint64_t& v) {
        v ^= v << 13;
        v ^= v >> 7;
        v ^= v << 17;
        asm volatile("" : "+r"(v));  // one chain per register, not vectorised
    };
    for (long i = 0; i < 100'000'000; ++i) {
        step(a);
        step(b);
        step(c);
        step(d);
    }
    sink += a + b + c + d;
}

/// A 16 KiB array copied and sorted again and again: loads, stores and
/// branches in the thread's own first-level cache.
void sorting() {
    std::array<std::uint32_t, 4096> source{}, work{};
    std::uint32_t seed = 2463534242u;
    for (std::uint32_t& v : source) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        v = seed;
    }
    std::uint64_t sum = 0;
    for (int i = 0; i < 4000; ++i) {
        // Sorting leaves work in order, so each round needs a fresh unsorted copy.
        work = source;
        std::sort(work.begin(), work.end());
        sum += work[static_cast<std::size_t>(i) % work.size()];
    }
    sink += sum;
}

// Wall time from before the first thread is created until the last is joined, start-up included.
double onThreads(void (*work)(), unsigned threads) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) running.emplace_back(work);
    for (std::thread& thread : running) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Taken by value because nth_element reorders its input. The list must not be empty; of three
// values it picks index 1, of four the upper middle one.
double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

}  // namespace

std::vector<MachineScaling> measureMachineScaling(unsigned threads, int repetitions) {
    std::vector<MachineScaling> figures;
    for (const auto& [name, work] : {std::pair<const char*, void (*)()>{"register arithmetic", arithmetic},
                                     {"sorting 16 KiB in the first-level cache", sorting}}) {
        std::vector<double> one, all;
        for (int r = 0; r < repetitions; ++r) {
            // Alternating the two runs spreads a slow drift, such as a change of clock speed, over
            // both medians.
            one.push_back(onThreads(work, 1));
            all.push_back(onThreads(work, threads));
        }
        figures.push_back(MachineScaling{name, threads, median(one), median(all)});
    }
    return figures;
}

void printMachineScaling(const std::vector<MachineScaling>& figures) {
    // The heading takes its thread count from the first figure, so there must be one.
    if (figures.empty()) return;
    std::printf("\n## The machine's own scaling (the same work on every thread, nothing shared; median of 3)\n\n"
                "| work | 1 thread s | %u threads s | per-thread slowdown | ceiling of a speedup at %u threads |\n"
                "|---|---:|---:|---:|---:|\n",
                figures.front().threads, figures.front().threads);
    for (const MachineScaling& f : figures)
        std::printf("| %s | %.3f | %.3f | %.2f× | %.1f× |\n", f.work.c_str(), f.oneThread, f.allThreads, f.slowdown(),
                    f.ceiling());
    std::fflush(stdout);
}

}  // namespace kxbench
