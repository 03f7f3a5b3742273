#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace vkcheck {

/// A line on standard error that tells how far a long run is: the models
/// loaded, then the blocks walked out of all and the rate. It appears only
/// when standard error is a terminal and the run has taken longer than a
/// second, is redrawn a few times a second and is erased when the run ends,
/// so it never stays in the terminal and never reaches standard output.
class Progress {
public:
    /// `enabled` false (--quiet, or standard error not a terminal) shows nothing.
    Progress(bool enabled, std::size_t models);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    /// Whether standard error is a terminal.
    static bool stderrIsTerminal();

    std::atomic<std::size_t>& modelsLoaded() { return loaded_; }
    /// The walk begins: `blocks` in all.
    void walking(std::size_t blocks);
    std::atomic<std::size_t>& blocksWalked() { return walked_; }
    /// A message of its own line on standard error, never torn by the progress line.
    void message(const std::string& text);
    /// Erases the line; nothing more is shown.
    void stop();

private:
    void run();
    std::string line(double seconds) const;

    const bool enabled_;
    const std::size_t models_;
    std::atomic<std::size_t> loaded_{0};
    std::atomic<std::size_t> walked_{0};
    std::atomic<std::size_t> totalBlocks_{0};
    std::atomic<bool> walking_{false};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point walkStart_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool shown_ = false;
    bool redraw_ = false;
    std::thread thread_;
};

}  // namespace vkcheck
