#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "JsonStream.hpp"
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

/// With --shard K/N: the share of the files a report covers, which the JSON
/// and SARIF reports record so that vkcheck merge can tell the shares of one
/// run apart and in order.
struct ShareRecord {
    std::size_t index = 1;
    std::size_t count = 1;
    std::vector<std::string> files;  // the share's model files as named on the command line
};

/// What every report format is given.
struct RunReport {
    std::vector<ModelReport> models;
    std::vector<Rule> rules;      // every leaf rule, and one per result ID the walk made
    bool baseline = false;        // a baseline was applied
    std::size_t suppressed = 0;   // violations the baseline suppressed
    bool failed = false;          // the run ends with status 2
    // How the run was set up, for the formats that show it.
    std::string configuration;    // the configuration file in force
    int configurationType = 0;
    // Presentation, for the formats people read.
    bool color = false;           // SGR colour in the text report
    bool statistics = false;      // counts per rule after the findings
    std::optional<ShareRecord> share;  // with --shard
    std::string docBaseUrl;       // where the docs folder is published (--doc-base-url); empty: nowhere
    unsigned jobs = 1;            // threads that format the findings (0: the cores available); same bytes whatever

    /// The status the run ends with: 2 failed, 1 violations, 0 clean.
    int exitStatus() const;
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

/// The maker that the JSON report's `tool` and the SARIF driver name.
inline constexpr char kToolName[] = "vkcheck";
const char* toolVersion();

/// The share record as the JSON report and the SARIF run's properties hold it.
JsonStream::Json shareJson(const ShareRecord& share);

/// The parent subsystem's full path of a violation's block; the model's
/// name for top-level blocks and for violations that name no block.
std::string subsystemOf(const kxhost::Violation& violation, const ModelReport& report);

// Shared by the formats.
std::string narrow(const std::u16string& text);

/// The block's full path; the model's name when the violation names no block.
std::string violationPath(const kxhost::Violation& violation, const ModelReport& report);
/// Where the violation's block name stands in the model file (docs/formats.md,
/// "Locations"); nothing when the violation names no block or the block has no location.
std::optional<kxhost::SourceLocation> violationLocation(const kxhost::Violation& violation);
/// CHECK_ID or CHECK_ID/SUB_CHECK_ID.
std::string checkLabel(const std::string& checkId, const std::string& subCheckId);
/// The description and the recommended action, as one text.
std::string violationMessage(const kxhost::Violation& violation);
/// A model file as reports name it: relative to the working folder when it
/// lies below it, else absolute; '/' separated.
std::string reportedPath(const std::string& file);

}  // namespace vkcheck
