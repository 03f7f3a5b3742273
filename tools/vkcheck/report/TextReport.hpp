#pragma once

#include "Report.hpp"

namespace vkcheck {

/// One line per violation in the form compilers use ("FILE:LINE:COLUMN: BLOCK:
/// warning: description [RESULT_ID]", "FILE: BLOCK: …" when the block has no
/// location, then the status text and the recommended action
/// indented), one per error entry ("FILE: BLOCK: error: message [CHECK]"), a
/// summary line per model when there are several, with --statistics a table
/// of counts per rule, and the overall summary line. Every name and text is
/// shown with its control characters escaped.
class TextReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

}  // namespace vkcheck
