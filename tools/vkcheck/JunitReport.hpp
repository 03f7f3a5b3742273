#pragma once

#include "Report.hpp"

namespace vkcheck {

/// JUnit XML: one test suite per model, one test case per leaf rule, a
/// failure per violation naming the block, errors for error entries.
class JunitReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

}  // namespace vkcheck
