/*
 * Declares the jc_0201 composite as a table of rules plus one settings object. Each table row
 * names a factory that receives the row and the settings and returns a finished check, so a new
 * rule of either kind needs only another row.
 */
#pragma once

// jc_0201: naming rules for subsystem names. The rules are switched by the
// positions 1 to 6 of the guideline's input parameters; position 7 says
// whether virtual subsystems are judged too.

#include <array>
#include <memory>
#include <string>

#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/CompositeCheck.hpp"
#include "checks/naming/NamingRules.hpp"

namespace vkcheck_stelm {

/// The setting that jc_0201 hands to all its rules.
struct SubsystemNamingSettings {
    static constexpr int kIncludeVirtualSubsystemsPosition = 7;

    // False holds for a default-made settings object; read() replaces it with the configured
    // choice.
    bool includeVirtualSubsystems = false;

    static SubsystemNamingSettings read(const vkcheck::config::Configuration& configuration,
                                        const std::u16string& checkId);
};

class JC_0201 final : public CompositeCheck<JC_0201, CheckWithMessages, SubsystemNamingSettings> {
public:
    using Rule = CompositeRule<SubsystemNamingSettings>;

    static constexpr char kCheckId[] = "morvane.orvik.jc_0201";
    static constexpr char kGuidelineId[] = "jc_0201";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0201";
    static constexpr BlockReads kReads{Query::Handle, Query::DefaultName, Query::Flags, Query::Name};

    // The two factories are written out here, where jc_0211 and jc_0231 use shared templates,
    // because subsystem rules take the virtual-subsystem flag as an additional constructor
    // argument.
    static std::shared_ptr<edittimecheck::CheckBase> makePatternRule(const std::string& checkId, const Rule& rule,
                                                                     const SubsystemNamingSettings& settings);
    static std::shared_ptr<edittimecheck::CheckBase> makeKeywordRule(const std::string& checkId, const Rule& rule,
                                                                     const SubsystemNamingSettings& settings);

    // A row holds the rule key, its parameter position, its pattern and its factory. Row e, for
    // example, is switched by position 5 and yields a SubsystemNamingRegexCheck with key
    // "jc_0201_e" and the double-underscore pattern. A null pattern must stay paired with
    // makeKeywordRule, since makePatternRule hands the pattern on unchecked. The array size has to
    // grow with the rows.
    static constexpr std::array<Rule, 6> kRules{{
        {"jc_0201_a", 1, naming_patterns::kForeignCharacter, &makePatternRule},
        {"jc_0201_b", 2, naming_patterns::kLeadingDigit, &makePatternRule},
        {"jc_0201_c", 3, naming_patterns::kLeadingUnderscore, &makePatternRule},
        {"jc_0201_d", 4, naming_patterns::kTrailingUnderscore, &makePatternRule},
        {"jc_0201_e", 5, naming_patterns::kDoubleUnderscore, &makePatternRule},
        {"jc_0201_f", 6, nullptr, &makeKeywordRule},
    }};

    JC_0201();
};

}  // namespace vkcheck_stelm
