#pragma once

// Spreading independent pieces of work over a few threads.

#include <cstddef>
#include <functional>

#include "hostapi/Export.hpp"

namespace kxhost {

/// The cores this process may run on (its CPU affinity), at least 1.
KXHOST_API unsigned availableCores();

/// Calls task(index, worker) once for every index in [0, count), on at most
/// `jobs` threads (0: availableCores()); the calling thread is worker 0 and
/// workers are numbered below `jobs`. A worker runs one task at a time, so a
/// task may use state kept per worker. Returns when every task is done; the
/// first exception out of a task is thrown again here (the remaining
/// indices are then skipped).
KXHOST_API void parallelFor(std::size_t count, unsigned jobs,
                            const std::function<void(std::size_t index, unsigned worker)>& task);

/// The number of threads parallelFor uses for `count` tasks with `jobs`.
KXHOST_API unsigned workersFor(std::size_t count, unsigned jobs);

}  // namespace kxhost
