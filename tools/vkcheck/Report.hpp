#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Rules.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"

namespace vkcheck {

/// One model named on the command line with what the walk found.
struct ModelReport {
    std::string file;  // as named on the command line
    std::unique_ptr<kxhost::Model> model;  // null when the file could not be read
    std::string loadError;                 // why not; names the file and the place
    kxhost::WalkResult result;
    /// Checks that failed while they were prepared, and so did not take
    /// part in this walk, followed by the walk's own errors.
    std::vector<kxhost::CheckFailure> errors;
};

/// What every report format is given.
struct RunReport {
    std::vector<ModelReport> models;
    std::vector<Rule> rules;      // every leaf rule, and one per result ID the walk made
    bool baseline = false;        // a baseline was applied
    std::size_t suppressed = 0;   // violations the baseline suppressed
    bool failed = false;          // the run ends with status 2
};

struct Totals {
    std::size_t models = 0;
    std::size_t blocks = 0;
    std::size_t violations = 0;
    std::size_t errors = 0;  // error entries, an unreadable model counting as one
};

Totals totalsOf(const std::vector<ModelReport>& reports);

/// A report format.
class ReportWriter {
public:
    virtual ~ReportWriter();
    virtual void write(std::ostream& out, const RunReport& report) const = 0;
};

/// The names --format accepts, and the writer of one of them.
const std::vector<std::string>& reportFormats();
std::unique_ptr<ReportWriter> makeReportWriter(const std::string& format);

/// One line per violation ("PATH: RESULT_ID [CHECK_ID] description", then the
/// status text and the recommended action indented), one per error entry,
/// then a summary line.
class TextReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

/// One JSON document: models with their violations and errors, and a summary.
class JsonReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

/// The registered checks in registration order; under each composite, the
/// sub-checks that the configuration enables.
void writeCheckList(std::ostream& out, const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                    const kxhost::CheckSession& session, bool json);

// Shared by the formats.
std::string narrow(const std::u16string& text);
/// The block's full path; the model's name when the violation names no block.
std::string violationPath(const kxhost::Violation& violation, const ModelReport& report);
/// CHECK_ID or CHECK_ID/SUB_CHECK_ID.
std::string checkLabel(const std::string& checkId, const std::string& subCheckId);
/// The description and the recommended action, as one text.
std::string violationMessage(const kxhost::Violation& violation);
/// A model file as reports name it: relative to the working folder when it
/// lies below it, else absolute; '/' separated.
std::string reportedPath(const std::string& file);

}  // namespace vkcheck
