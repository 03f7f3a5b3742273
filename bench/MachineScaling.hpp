#pragma once

// What this machine gives a thread when all of them are busy: the same work,
// sharing nothing (no memory, no allocator, no lock), timed on one thread and
// then on each of N threads at once. Its slowdown per thread is the machine's
// own (cores that share execution units or a power budget, or a host that
// shares them with other guests), so N over it bounds any program's speedup.

#include <string>
#include <vector>

namespace kxbench {

struct MachineScaling {
    std::string work;     // what each thread does
    unsigned threads = 0;
    double oneThread = 0;  // seconds, median
    double allThreads = 0;  // seconds until the last of the threads is done, median
    double slowdown() const { return allThreads / oneThread; }
    double ceiling() const { return threads / slowdown(); }
};

/// Both kinds of work (register arithmetic; sorting a small array in the
/// first-level cache) on 1 and `threads` threads, taking turns `repetitions`
/// times.
std::vector<MachineScaling> measureMachineScaling(unsigned threads, int repetitions = 3);

/// A markdown table of the figures.
void printMachineScaling(const std::vector<MachineScaling>& figures);

}  // namespace kxbench
