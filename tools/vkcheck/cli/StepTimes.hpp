#pragma once

// The wall time of each step of a run, for --timings.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace vkcheck {

class StepTimes {
public:
    /// Runs step() and records its wall time under `name`; what it returns, if anything, is returned.
    template <typename Step>
    decltype(auto) time(const char* name, Step&& step) {
        const Mark mark(*this, name);
        return std::forward<Step>(step)();
    }

    /// "vkcheck: timings: start-up 0.031 s, load 1.120 s, …": the steps in the order they ran.
    std::string line() const;

private:
    using Clock = std::chrono::steady_clock;

    /// Records the time from its making to its end, even when the step throws.
    struct Mark {
        Mark(StepTimes& times, const char* name) : times(times), name(name), start(Clock::now()) {}
        ~Mark() { times.steps_.emplace_back(name, std::chrono::duration<double>(Clock::now() - start).count()); }
        StepTimes& times;
        const char* name;
        Clock::time_point start;
    };

    std::vector<std::pair<std::string, double>> steps_;  // name, seconds
};

}  // namespace vkcheck
