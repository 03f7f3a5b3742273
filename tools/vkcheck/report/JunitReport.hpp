#pragma once

#include "Report.hpp"

namespace vkcheck {

/// JUnit XML: one test suite per model; in it one failed test case per
/// violation (named by rule and block, with the block's line), one passing or
/// skipped test case per rule without violations, one per error entry.
class JunitReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

}  // namespace vkcheck
