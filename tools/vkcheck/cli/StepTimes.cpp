/*
 * Joins the recorded steps into one line, with seconds rounded to three decimals: 0.0314 becomes
 * "0.031 s".
 */
#include "StepTimes.hpp"

#include <cstdio>

namespace vkcheck {

std::string StepTimes::line() const {
    std::string text = "vkcheck: timings:";
    char seconds[32];
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        std::snprintf(seconds, sizeof seconds, " %.3f s", steps_[i].second);
        text += (i ? ", " : " ") + steps_[i].first + seconds;
    }
    return text;
}

}  // namespace vkcheck
