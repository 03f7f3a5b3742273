#pragma once

#include "Report.hpp"

namespace vkcheck {

/// A SARIF 2.1.0 log with one run: the leaf rules as the driver's rules, one
/// result per violation, error entries as tool execution notifications.
class SarifReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

/// What the SARIF log holds besides its results.
struct SarifRunParts {
    JsonStream::Json rules = JsonStream::Json::array();          // tool.driver.rules
    bool successful = true;                                      // invocations[0].executionSuccessful
    JsonStream::Json notifications = JsonStream::Json::array();  // invocations[0].toolExecutionNotifications
    std::string workingFolder;                                   // the file URI WORKINGDIR stands for
    std::string docBase;                                         // the URI VKCHECK_DOCS stands for; empty: none given
    std::optional<std::size_t> suppressed;                       // with --baseline
    const ShareRecord* share = nullptr;                          // with --shard
};

/// The SARIF log around its results, as the run and vkcheck merge write it:
/// the constructor writes up to the first result, the caller the elements of
/// `results` through results(), finish() the rest and the line end.
class SarifLogFrame {
public:
    SarifLogFrame(std::ostream& out, SarifRunParts parts);
    JsonStream& results() { return json_; }
    void finish();

private:
    std::ostream& out_;
    SarifRunParts parts_;
    JsonStream json_;
};

}  // namespace vkcheck
