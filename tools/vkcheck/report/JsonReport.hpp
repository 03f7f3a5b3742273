#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <vector>

#include "JsonStream.hpp"
#include "Report.hpp"
#include "Statistics.hpp"

namespace vkcheck {

/// One JSON document: models with their violations and errors, and a summary.
class JsonReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

/// What the JSON report holds after its models.
struct JsonReportEnd {
    Totals totals;
    std::optional<std::size_t> suppressed;             // with --baseline
    std::optional<std::vector<RuleCount>> statistics;  // with --statistics
    const ShareRecord* share = nullptr;                // with --shard
};

/// The JSON report around its models, as the run and vkcheck merge write it:
/// the constructor writes up to the first model, the caller the elements of
/// `models` through models(), finish() the rest and the line end.
class JsonReportFrame {
public:
    explicit JsonReportFrame(std::ostream& out);
    JsonStream& models() { return json_; }
    void finish(const JsonReportEnd& end);

private:
    std::ostream& out_;
    JsonStream json_;
};

}  // namespace vkcheck
