/*
 * Draws a status line on standard error from a background thread while other code advances two
 * atomic counters. The thread holds the mutex except while it waits, so walking(), message() and
 * stop() get their turn only between redraws. The line shows loading until walking() switches it
 * to blocks and rate; stop(), which the destructor also calls, ends the thread, and the thread
 * erases the line as it leaves.
 */
#include "Progress.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vkcheck {

namespace {

// Short runs show nothing. VKCHECK_PROGRESS_DELAY_MS changes the wait (tests, demonstrations).
std::chrono::milliseconds quietFor() {
    if (const char* value = std::getenv("VKCHECK_PROGRESS_DELAY_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(value, &end, 10);
        // Only a complete, non-negative decimal counts: "0" shows the line at once, while "10x"
        // and "-5" fall back to 1000 ms.
        if (end != value && *end == '\0' && ms >= 0) return std::chrono::milliseconds(ms);
    }
    return std::chrono::milliseconds(1000);
}
constexpr auto kRedraw = std::chrono::milliseconds(250);

// Shortens by size: 999 stays "999", 12345 becomes "12.3k" and 2500000 becomes "2.50M".
std::string rate(double perSecond) {
    char text[32];
    if (perSecond >= 1e6) std::snprintf(text, sizeof text, "%.2fM", perSecond / 1e6);
    else if (perSecond >= 1e3) std::snprintf(text, sizeof text, "%.1fk", perSecond / 1e3);
    else std::snprintf(text, sizeof text, "%.0f", perSecond);
    return text;
}

}  // namespace

Progress::Progress(bool enabled, std::size_t models) : enabled_(enabled), models_(models) {
    if (enabled_) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() { stop(); }

bool Progress::stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

void Progress::walking(std::size_t blocks) {
    std::unique_lock<std::mutex> lock(mutex_);
    totalBlocks_ = blocks;
    walkStart_ = std::chrono::steady_clock::now();
    walking_ = true;
    redraw_ = true;
    wake_.notify_all();  // the line changes at once to the walk
}

void Progress::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // A later call, such as the destructor's after an explicit stop(), ends here. The lock is
        // released before join(), because run() needs it to return from its wait.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Progress::message(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fputs((text + "\n").c_str(), stderr);
    std::fflush(stderr);
}

std::string Progress::line(double seconds) const {
    const std::size_t models = models_;
    if (!walking_) {
        return "vkcheck: loading models " + std::to_string(loaded_.load()) + "/" + std::to_string(models);
    }
    const std::size_t walked = walked_.load(std::memory_order_relaxed);
    const std::size_t total = totalBlocks_.load();
    // No blocks at all counts as finished, which also avoids a division by zero; 50 of 200 gives
    // 50 * 100 / 200 = 25.
    const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(walked * 100 / total);
    return "vkcheck: " + std::to_string(models) + (models == 1 ? " model, " : " models, ") + std::to_string(walked) +
           "/" + std::to_string(total) + " blocks (" + std::to_string(percent) + " %), " +
           rate(seconds > 0 ? walked / seconds : 0.0) + " blocks/s";
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Only stopping_ ends this wait early: walking() cannot make the line appear sooner, and a run
    // stopped in time prints nothing.
    if (wake_.wait_for(lock, quietFor(), [this] { return stopping_; })) return;
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - (walking_ ? walkStart_ : start_)).count();
        // Carriage return and erase-to-end-of-line: the line is redrawn in place.
        std::fprintf(stderr, "\r\033[K%s", line(seconds).c_str());
        std::fflush(stderr);
        shown_ = true;
        // Cleared under the lock before waiting, so a walking() call during the wait sets it again
        // and cuts the wait short.
        redraw_ = false;
        wake_.wait_for(lock, kRedraw, [this] { return stopping_ || redraw_; });
    }
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
}

}  // namespace vkcheck
