#pragma once

// Block type codes that the runtime itself gives a meaning to.

#include <cstdint>

namespace kxhost::detail {

/// A block of this type is a subsystem unless its model says otherwise.
inline constexpr std::int32_t kSubsystemTypeCode = 139;

}  // namespace kxhost::detail
