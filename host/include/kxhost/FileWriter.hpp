#pragma once

// The one writer of whole files: reports, baselines and saved models all go
// through it, so each keeps the same promises about what is there afterwards.

#include <cstdint>
#include <string>
#include <string_view>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Writes a file whole or not at all. The text goes to a new temporary file
/// of its own beside the target; commit() syncs it and renames it over the
/// target, so a reader, and a concurrent writer, only ever sees the old file
/// or one new file whole. Nothing that is already there is followed or
/// removed: a target that exists must be a regular file (a folder, a device, a
/// pipe, a socket or a symbolic link is refused, at construction and again at
/// commit). The new file keeps the target's permissions; a new target gets
/// 0666 less the umask. Without commit() the temporary file is removed when
/// the writer is destroyed, and when SIGINT, SIGTERM or SIGHUP ends the
/// process. Every failure is a HostError naming the target.
class KXHOST_API FileWriter {
public:
    explicit FileWriter(std::string target);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    const std::string& target() const noexcept { return target_; }

    void write(std::string_view text);
    /// Puts the written text in place of the target; the writer is done then.
    void commit();

private:
    void createTemporary();
    void discard() noexcept;
    void startWriteback() noexcept;

    std::string target_;
    std::string name_;       // the target's name in its folder
    std::string temporary_;  // the temporary file's name in the folder; empty when none is left
    int folder_ = -1;
    int file_ = -1;
    int registration_ = -1;  // of the temporary file, for the signal handler
    std::uint64_t written_ = 0;     // bytes written to the temporary file
    std::uint64_t writtenBack_ = 0;  // bytes before this offset are on their way to the disk
};

/// Writes all of `data` to the descriptor; a HostError "<name>: cannot write: <reason>" when it cannot.
KXHOST_API void writeAll(int descriptor, std::string_view data, const std::string& name);

}  // namespace kxhost
