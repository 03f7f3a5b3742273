#pragma once

#include "Report.hpp"

namespace vkcheck {

/// A SARIF 2.1.0 log with one run: the leaf rules as the driver's rules, one
/// result per violation, error entries as tool execution notifications.
class SarifReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

}  // namespace vkcheck
