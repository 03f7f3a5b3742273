#pragma once

// What the edit-time service's benchmarks share: their options from the
// environment and latency figures.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

namespace kxbench {

/// A count from the environment variable `name`, else `otherwise`.
inline std::size_t option(const char* name, std::size_t otherwise) {
    const char* text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : otherwise;
}

/// Latencies of one kind of request, in seconds; quantiles in milliseconds.
struct Figures {
    std::vector<double> seconds;
    void add(double s) { seconds.push_back(s); }
    double at(double q) {
        std::sort(seconds.begin(), seconds.end());
        if (seconds.empty()) return 0;
        const std::size_t i = std::min(seconds.size() - 1, static_cast<std::size_t>(q * double(seconds.size())));
        return seconds[i] * 1e3;
    }
};

}  // namespace kxbench
