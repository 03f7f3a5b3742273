#pragma once

// simdjson's own parse of a model file, beside which the model reader's rate
// is read: what any reader built on it could reach on one core.

#include <cstddef>
#include <string>

namespace kxbench {

/// The DOM parse of the file with a fresh parser, as a load has; returns the
/// number of elements seen, so the parse cannot be left out.
std::size_t domParse(const std::string& path);

/// The on-demand parser reading every value of the file (texts unescaped,
/// numbers converted) with a fresh parser; returns the values read.
std::size_t onDemandEveryValue(const std::string& path);

}  // namespace kxbench
