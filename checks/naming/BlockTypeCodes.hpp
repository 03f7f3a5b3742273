#pragma once

#include <cstdint>

namespace vkcheck_stelm {

/// Type code of subsystem blocks.
inline constexpr std::int32_t kSubsystemTypeCode = 139;

/// Type codes of the port blocks.
inline constexpr bool isPortTypeCode(std::int32_t typeCode) noexcept {
    return typeCode == 70 || typeCode == 71 || typeCode == 94;
}

}  // namespace vkcheck_stelm
