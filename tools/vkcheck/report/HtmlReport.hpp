#pragma once

#include "Report.hpp"

namespace vkcheck {

/// One self-contained HTML page: no network, no file beside it. A header
/// with the run, a summary per guideline and rule with an SVG bar chart, and
/// the findings, which the page's script renders a page at a time from the
/// JSON data it carries, filtered by rule and text (also from the URL
/// fragment: #rule=jc_0201_a&q=gain&page=2) and grouped by model and
/// subsystem. Every name is text: the HTML parts are escaped here, the data
/// is JSON with '<', '>' and '&' written as \u escapes, and the script only
/// ever sets text content.
class HtmlReport final : public ReportWriter {
public:
    void write(std::ostream& out, const RunReport& report) const override;
};

}  // namespace vkcheck
