#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"

namespace vkcheck {

/// One walked model with what the walk found.
struct ModelReport {
    std::string file;  // as named on the command line
    std::unique_ptr<kxhost::Model> model;
    kxhost::WalkResult result;
    /// Checks that failed while they were prepared, and so did not take
    /// part in this walk, followed by the walk's own errors.
    std::vector<kxhost::CheckFailure> errors;
};

struct Totals {
    std::size_t models = 0;
    std::size_t blocks = 0;
    std::size_t violations = 0;
    std::size_t errors = 0;
};

Totals totalsOf(const std::vector<ModelReport>& reports);

/// One line per violation ("PATH: RESULT_ID [CHECK_ID] description", then the
/// status text and the recommended action indented), one per error entry,
/// then a summary line.
void writeTextReport(std::ostream& out, const std::vector<ModelReport>& reports);

/// One JSON document: models with their violations and errors, and a summary.
void writeJsonReport(std::ostream& out, const std::vector<ModelReport>& reports);

/// The registered checks in registration order; under each composite, the
/// sub-checks that the configuration enables.
void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, bool json);

}  // namespace vkcheck
