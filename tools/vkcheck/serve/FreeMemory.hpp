#pragma once

// Gives the memory freed after a large request back to the system, so that a
// server that once read a big frame does not keep its peak for the rest of
// the session.

namespace vkcheck::serve {

/// Returns the allocator's unused pages: jemalloc's when the process runs on
/// it (the runner links it where it is found), else glibc's.
void returnFreeMemory() noexcept;

}  // namespace vkcheck::serve
