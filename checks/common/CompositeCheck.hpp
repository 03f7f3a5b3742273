#pragma once

// The pattern of a guideline split into switchable rules. The parent examines
// no block; getChecks turns the rules that the configuration switches on into
// fresh sub-checks. A parent is written as data:
//
//   class JC_0610 final : public CompositeCheck<JC_0610, edittimecheck::CheckBase> {
//   public:
//       static constexpr char kGuidelineId[] = "jc_0610";
//       static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0610";
//       static constexpr std::array<CompositeRule<>, 2> kRules{{
//           {"jc_0610_a", kSwitchByName, nullptr, makeSubCheck<JC_0610_A>},
//           {"jc_0610_b", kSwitchByName, nullptr, makeSubCheck<JC_0610_B>},
//       }};
//       JC_0610();
//   };
//
// A parent with a setting shared by all its rules names a Settings type with
// `static Settings read(const Configuration&, const std::u16string& checkId)`;
// it is read first, inside the same guarded section as the switches.

#include <memory>
#include <string>
#include <vector>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck_stelm {

/// The rule's switch is the input parameter named by the rule's key.
inline constexpr int kSwitchByName = -1;

struct NoSettings {
    static NoSettings read(const vkcheck::config::Configuration&, const std::u16string&) { return {}; }
};

template <class Settings = NoSettings>
struct CompositeRule {
    using Factory = std::shared_ptr<edittimecheck::CheckBase> (*)(const std::string& checkId, const CompositeRule& rule,
                                                                  const Settings& settings);
    const char* key;      // the guideline ID, an underscore and the rule's letter
    int switchPosition;   // position of the switch, or kSwitchByName
    const char* pattern;  // fixed data handed to the sub-check; null where unused
    Factory make;
};

/// Factory of sub-checks that know their identity themselves.
template <class SubCheck, class Settings = NoSettings>
std::shared_ptr<edittimecheck::CheckBase> makeSubCheck(const std::string&, const CompositeRule<Settings>&,
                                                       const Settings&) {
    return std::make_shared<SubCheck>();
}

/// A switch is on only when its first text is exactly "true".
bool isSwitchedOn(const vkcheck::config::StringList& values);

template <class Derived, class Base, class Settings = NoSettings>
class CompositeCheck : public RegisteredCheck<Derived, Base> {
public:
    using RegisteredCheck<Derived, Base>::RegisteredCheck;

    /// The catalog of the guideline's texts and of its rules'.
    static constexpr const char* kCatalogId = kOrvikCatalog;

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> /*service*/, const VKBlock* /*block*/) override {
        return true;
    }

    /// The guideline's title with its description as the cause.
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr /*result*/) override {
        const std::string prefix = std::string(Derived::kCatalogId) + ":" + Derived::kGuidelineId + "_";
        return diagnosticJSONWithCause(prefix + "title", prefix + "description");
    }

    std::vector<std::shared_ptr<edittimecheck::CheckBase>> getChecks(vkcheck::config::CONFIGTYPE type) override {
        std::vector<std::shared_ptr<edittimecheck::CheckBase>> checks;
        const std::shared_ptr<vkcheck::config::Configuration> configuration =
            vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
        try {
            const std::u16string checkId = fl::i18n::to_ustring(this->getCheckId());
            const Settings settings = Settings::read(*configuration, checkId);
            for (const CompositeRule<Settings>& rule : Derived::kRules) {
                const vkcheck::config::StringList& values =
                    rule.switchPosition == kSwitchByName
                        ? configuration->getInputParameterByName(checkId, fl::i18n::to_ustring(rule.key))
                        : configuration->getInputParameterByIndex(checkId, rule.switchPosition);
                if (isSwitchedOn(values)) checks.push_back(rule.make(this->getCheckId(), rule, settings));
            }
        } catch (...) {
            // A failing lookup or construction ends the rules; what was made stays.
        }
        this->setScopeSettings(type);
        return checks;
    }
};

}  // namespace vkcheck_stelm
