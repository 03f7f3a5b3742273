#pragma once

#include <string>

#include "Report.hpp"

namespace vkcheck {

/// Workflow commands for GitHub Actions: one "::warning file=…,title=…::…"
/// line per violation and one "::error …" line per error entry.
class GithubReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

/// The escapes of a command's message: % CR LF.
std::string escapeCommandData(const std::string& text);
/// The escapes of a command's property value: those of the message and : ,
std::string escapeCommandProperty(const std::string& text);

}  // namespace vkcheck
