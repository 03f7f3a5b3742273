/*
 * Reads the one setting shared by the jc_0201 rules and builds the rule objects from table rows.
 * The setting is copied into each rule through its constructor, so a rule doesn't refer back to
 * the settings object.
 */
#include "checks/naming/JC_0201.hpp"

#include "checks/naming/SubsystemNamingChecks.hpp"

namespace vkcheck_stelm {

SubsystemNamingSettings SubsystemNamingSettings::read(const vkcheck::config::Configuration& configuration,
                                                      const std::u16string& checkId) {
    // The position is looked up under the given check ID, and isSwitchedOn turns the values found
    // into the flag.
    return {isSwitchedOn(configuration.getInputParameterByIndex(checkId, kIncludeVirtualSubsystemsPosition))};
}

JC_0201::JC_0201() : CompositeCheck(kCheckId, std::string(), std::string()) { firstHostFlag = true; }

std::shared_ptr<edittimecheck::CheckBase> JC_0201::makePatternRule(const std::string& checkId, const Rule& rule,
                                                                   const SubsystemNamingSettings& settings) {
    return std::make_shared<SubsystemNamingRegexCheck>(checkId, rule.key, rule.pattern,
                                                       settings.includeVirtualSubsystems);
}

std::shared_ptr<edittimecheck::CheckBase> JC_0201::makeKeywordRule(const std::string& checkId, const Rule& rule,
                                                                   const SubsystemNamingSettings& settings) {
    // The row's pattern is left unread, which is why the keyword row can hold a null one.
    return std::make_shared<SubsystemNamingKeywordCheck>(checkId, rule.key, settings.includeVirtualSubsystems);
}

}  // namespace vkcheck_stelm
