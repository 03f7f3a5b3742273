#pragma once

// The six naming rules that jc_0201, jc_0211 and jc_0231 share: rules a to e
// are forbidden shapes of a name, rule f forbids keywords of the scripting
// language. The letters mean the same rule in the three guidelines.

#include <memory>
#include <string>

#include "checks/common/CompositeCheck.hpp"

namespace vkcheck_stelm::naming_patterns {

inline constexpr char kForeignCharacter[] = "[^a-z_A-Z_0-9]";  // a: not an ASCII letter, digit or underscore
inline constexpr char kLeadingDigit[] = "^[0-9]";              // b
inline constexpr char kLeadingUnderscore[] = "^_";             // c
inline constexpr char kTrailingUnderscore[] = "_$";            // d
inline constexpr char kDoubleUnderscore[] = "[_][_]";          // e

}  // namespace vkcheck_stelm::naming_patterns

namespace vkcheck_stelm {

/// Factory of a pattern rule of a guideline without shared settings.
template <class PatternCheck>
std::shared_ptr<edittimecheck::CheckBase> makePatternRule(const std::string& checkId, const CompositeRule<>& rule,
                                                          const NoSettings&) {
    return std::make_shared<PatternCheck>(checkId, rule.key, rule.pattern);
}

/// Factory of the keyword rule of a guideline without shared settings.
template <class KeywordCheck>
std::shared_ptr<edittimecheck::CheckBase> makeKeywordRule(const std::string& checkId, const CompositeRule<>& rule,
                                                          const NoSettings&) {
    return std::make_shared<KeywordCheck>(checkId, rule.key);
}

}  // namespace vkcheck_stelm
