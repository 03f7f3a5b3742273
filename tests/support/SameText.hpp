#pragma once

// Comparing long texts, such as whole reports, in a test.

#include <gtest/gtest.h>

#include <string>

namespace kxtest {

/// Equal texts; else where they part, with a little of each (reports are too
/// long for a full difference).
inline ::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    const std::size_t from = at < 80 ? 0 : at - 80;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at byte " << at << ":\n  got      ..."
                                         << actual.substr(from, 200) << "\n  expected ..." << expected.substr(from, 200);
}

}  // namespace kxtest
