#pragma once

// The host block type codes that the checks test, each named once. The
// runtime's model reader keeps its own: the plug-in compiles against the
// host's interfaces only.

#include <cstdint>

namespace vkcheck_stelm {

/// Port blocks: in, out and trigger ports.
inline constexpr std::int32_t kPortInTypeCode = 70;
inline constexpr std::int32_t kPortOutTypeCode = 71;
inline constexpr std::int32_t kPortTriggerTypeCode = 94;
/// Blocks with several data ports and a default case ("DataPortOrder").
inline constexpr std::int32_t kDataPortTypeCode = 90;
/// Blocks whose "Inputs" text lists operators or their number.
inline constexpr std::int32_t kOperatorTypeCode = 104;
/// Subsystem blocks.
inline constexpr std::int32_t kSubsystemTypeCode = 139;
/// Blocks with a condition text ("Criteria").
inline constexpr std::int32_t kConditionTypeCode = 141;

/// Whether the code is one of the three port block types.
inline constexpr bool isPortTypeCode(std::int32_t typeCode) noexcept {
    return typeCode == kPortInTypeCode || typeCode == kPortOutTypeCode || typeCode == kPortTriggerTypeCode;
}

}  // namespace vkcheck_stelm
