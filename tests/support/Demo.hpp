#pragma once

// What the demo (examples/demo) and the shipped bundle hold, as the tests
// quote it. scripts/new-check adds a rule to the bundle and a block that
// breaks it to the demo, and raises each of these by one.

#include <cstddef>

namespace kxtest {

inline constexpr std::size_t kDemoBlocks = 46;
inline constexpr std::size_t kDemoViolations = 35;
/// The result IDs of the shipped bundle, each a rule of the reports.
inline constexpr std::size_t kBundleRules = 31;

}  // namespace kxtest
