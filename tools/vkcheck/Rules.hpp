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
    std::string helpUri;    // file:// URI of the rule's doc; empty when it has none
    bool driven = false;    // a leaf of this run makes it
};

/// The last part of a dotted check ID: morvane.orvik.jc_0201 → jc_0201.
std::string guidelineOf(const std::string& checkId);

/// Every leaf rule that the bundle states of the registered checks, whether
/// or not the configuration enables it, texts from the catalogs in the global
/// locale (else "en"), followed by a rule for each leaf the bundle does not
/// describe. `leaves` are those the walk drives; helpUri points into the docs
/// folder `docs`.
std::vector<Rule> collectRules(const BundleRules& stated,
                               const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                               const std::vector<kxhost::LeafCheck>& leaves, const std::string& docs);

/// Adds a rule for a result ID that none of `rules` has, described by the
/// violation that carries it; helpUri points into the docs folder `docs`.
void addRuleOfViolation(std::vector<Rule>& rules, const kxhost::Violation& violation, const std::string& docs);

}  // namespace vkcheck
