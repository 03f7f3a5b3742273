#pragma once

// jc_0211: naming rules for port names: a port's own name and, for a
// composite port, its port name and element path. Each rule is switched by
// the input parameter named by its key.

#include <array>

#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/CompositeCheck.hpp"
#include "checks/naming/NamingRules.hpp"
#include "checks/naming/PortNamingChecks.hpp"

namespace vkcheck_stelm {

class JC_0211 final : public CompositeCheck<JC_0211, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0211";
    static constexpr char kGuidelineId[] = "jc_0211";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0211";
    static constexpr BlockReads kReads{Query::Handle, Query::DefaultName, Query::Type, Query::Name, Query::Port};

    static constexpr std::array<CompositeRule<>, 6> kRules{{
        {"jc_0211_a", kSwitchByName, naming_patterns::kForeignCharacter, &makePatternRule<PortNamingRegexCheck>},
        {"jc_0211_b", kSwitchByName, naming_patterns::kLeadingDigit, &makePatternRule<PortNamingRegexCheck>},
        {"jc_0211_c", kSwitchByName, naming_patterns::kLeadingUnderscore, &makePatternRule<PortNamingRegexCheck>},
        {"jc_0211_d", kSwitchByName, naming_patterns::kTrailingUnderscore, &makePatternRule<PortNamingRegexCheck>},
        {"jc_0211_e", kSwitchByName, naming_patterns::kDoubleUnderscore, &makePatternRule<PortNamingRegexCheck>},
        {"jc_0211_f", kSwitchByName, nullptr, &makeKeywordRule<PortNamingKeywordCheck>},
    }};

    JC_0211();
};

}  // namespace vkcheck_stelm
