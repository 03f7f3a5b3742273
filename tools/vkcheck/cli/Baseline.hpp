#pragma once

// Baselines: the violations a team has accepted for now. A violation is
// known by the model's name, the block's full path and the result ID, never
// by a handle, which changes from run to run (docs/formats.md).

#include <cstddef>
#include <string>
#include <vector>

#include "report/Report.hpp"

namespace vkcheck {

struct BaselineEntry {
    std::string model;
    std::string block;
    std::string resultId;
};

/// The baseline file of the reports' violations, entries sorted.
std::string baselineText(const std::vector<ModelReport>& reports);

class Baseline {
public:
    /// Reads a baseline file; bad input is a std::runtime_error naming the
    /// file and the place.
    static Baseline load(const std::string& file);

    /// Removes the violations the baseline holds (each entry matches one
    /// violation) and answers how many it removed.
    std::size_t apply(std::vector<ModelReport>& reports);
    /// The entries that matched no violation of the last apply.
    const std::vector<BaselineEntry>& stale() const noexcept { return stale_; }

private:
    std::vector<BaselineEntry> entries_;
    std::vector<BaselineEntry> stale_;
};

}  // namespace vkcheck
