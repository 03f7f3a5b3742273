/*
 * Declares the jc_0231 composite as a table that pairs each rule key with a pattern and a factory.
 * The block selection isn't part of the table: it sits in the two check classes the factories are
 * instantiated with.
 */
#pragma once

// jc_0231: naming rules for the names of blocks other than ports and
// subsystems. Each rule is switched by the input parameter named by its key.

#include <array>

#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/CompositeCheck.hpp"
#include "checks/naming/BlockNamingChecks.hpp"
#include "checks/naming/NamingRules.hpp"

namespace vkcheck_stelm {

class JC_0231 final : public CompositeCheck<JC_0231, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0231";
    static constexpr char kGuidelineId[] = "jc_0231";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0231";
    // Matches what the block selection and name lookup ask for: default name, type, name and chart
    // membership. Keep it in step with them.
    static constexpr BlockReads kReads{Query::Handle, Query::DefaultName, Query::Type, Query::Name, Query::InsideChart};

    // Five rows differ only in key and pattern; the keyword row has no pattern and needs the
    // keyword factory. kSwitchByName takes the place of the numeric positions used by jc_0201.
    static constexpr std::array<CompositeRule<>, 6> kRules{{
        {"jc_0231_a", kSwitchByName, naming_patterns::kForeignCharacter, &makePatternRule<BlockNamingRegexCheck>},
        {"jc_0231_b", kSwitchByName, naming_patterns::kLeadingDigit, &makePatternRule<BlockNamingRegexCheck>},
        {"jc_0231_c", kSwitchByName, naming_patterns::kLeadingUnderscore, &makePatternRule<BlockNamingRegexCheck>},
        {"jc_0231_d", kSwitchByName, naming_patterns::kTrailingUnderscore, &makePatternRule<BlockNamingRegexCheck>},
        {"jc_0231_e", kSwitchByName, naming_patterns::kDoubleUnderscore, &makePatternRule<BlockNamingRegexCheck>},
        {"jc_0231_f", kSwitchByName, nullptr, &makeKeywordRule<BlockNamingKeywordCheck>},
    }};

    JC_0231();
};

}  // namespace vkcheck_stelm
