#pragma once

// Temporary files that a terminating signal must not leave behind. The
// handler only reads a fixed table and unlinks, so it is async-signal-safe;
// it is installed once, for SIGINT, SIGTERM and SIGHUP, and only where the
// signal still has its default action (one that is ignored or handled by
// someone else is left so). After the unlinks the signal is raised again with
// its default action, so the process ends as it would have.

#include <string>

namespace kxhost::detail {

/// Puts the file `name` in the folder open as `folder` in the table; answers
/// the entry, or -1 when the table is full (the file is then only removed by
/// its owner).
int registerTemporary(int folder, const std::string& name) noexcept;

/// Takes the entry out of the table (-1: nothing). Call it after the file is
/// renamed or removed and before the folder descriptor is closed.
void unregisterTemporary(int entry) noexcept;

}  // namespace kxhost::detail
