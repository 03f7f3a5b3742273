#pragma once

// The leaf rules a run can report: one per result ID, with the texts that
// describe it. Formats that list rules up front (SARIF, JUnit) and the rule
// selection read them.

#include <string>
#include <vector>

#include "BundleRules.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"

namespace vkcheck {

struct Rule {
    std::string resultId;
    std::string checkId;    // the registered check that makes it
    std::string guideline;  // the check ID's last part, e.g. jc_0201
    std::string subCheckId; // the leaf that makes it when that is a sub-check
    std::string shortDescription;
    std::string fullDescription;
    std::string help;
    std::string docPath;    // the rule's doc relative to the docs folder ("checks/jc_0201.md"); empty when none
    bool driven = false;    // a leaf of this run makes it
};

/// The last part of a dotted check ID: morvane.orvik.jc_0201 → jc_0201.
std::string guidelineOf(const std::string& checkId);

/// Every leaf rule that the bundle states of the registered checks, whether
/// or not the configuration enables it, texts from the catalogs in the global
/// locale (else "en"), followed by a rule for each leaf the bundle does not
/// describe. `leaves` are those the walk drives; a help text with
/// placeholders is worded as the leaf that makes the rule words it, with the
/// configuration in force.
std::vector<Rule> collectRules(const BundleRules& stated,
                               const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                               const std::vector<kxhost::LeafCheck>& leaves);

/// Adds a rule for each result ID of `violations` that none of `rules` has,
/// described by the first violation that carries it.
void addRulesOfViolations(std::vector<Rule>& rules, const std::vector<kxhost::Violation>& violations);

}  // namespace vkcheck
