#pragma once

// The members of a finding in the HTML page's embedded data: one letter each,
// since a large page holds hundreds of thousands of findings. html/report.js
// reads them through its KEYS table, which a test holds to kHtmlFindingKeys.

#include <string_view>

namespace vkcheck::html_keys {

inline constexpr char kModel[] = "m";        // index of the model in the data's models
inline constexpr char kRule[] = "r";         // index of the rule in the data's rules
inline constexpr char kPath[] = "p";         // the block's full path, the model's name when no block
inline constexpr char kLocation[] = "l";     // [line, column] of the block's name, or null
inline constexpr char kSubsystem[] = "s";    // the parent subsystem's full path
inline constexpr char kDescription[] = "d";
inline constexpr char kStatusText[] = "t";
inline constexpr char kAction[] = "a";       // the recommended action
inline constexpr char kDiagnostic[] = "g";   // the diagnostic as [depth, message] lines
inline constexpr char kHelp[] = "h";         // [scope, title], or null

/// A key with the name report.js gives it.
struct Key {
    std::string_view name;
    std::string_view key;
};

/// Every key of a finding, in the order the data writes them.
inline constexpr Key kHtmlFindingKeys[] = {
    {"model", kModel},         {"rule", kRule},     {"path", kPath},     {"location", kLocation},
    {"subsystem", kSubsystem}, {"description", kDescription}, {"statusText", kStatusText},
    {"action", kAction},       {"diagnostic", kDiagnostic},   {"help", kHelp},
};

}  // namespace vkcheck::html_keys
