/*
 * Keeps the table of report formats and answers lookups by name or by statistics kind from it. The
 * other functions all read the table through reportFormats, so a new row reaches the name list,
 * the lookup and the writer factory together.
 */
#include "ReportFormats.hpp"

#include <algorithm>

#include "GithubReport.hpp"
#include "HtmlReport.hpp"
#include "JsonReport.hpp"
#include "JunitReport.hpp"
#include "SarifReport.hpp"
#include "TextReport.hpp"

namespace vkcheck {

namespace {

// Each instance is a plain function returning the base pointer, so its address fits the makeWriter
// field.
template <typename Writer>
std::unique_ptr<ReportWriter> make() {
    return std::make_unique<Writer>();
}

}  // namespace

const std::vector<ReportFormat>& reportFormats() {
    // Built once, on the first call. Text has to stay first because makeReportWriter falls back to
    // the front entry.
    static const std::vector<ReportFormat> formats{
        {"text", make<TextReport>, StatisticsTable::OnRequest, true},
        {"json", make<JsonReport>, StatisticsTable::OnRequest, false},
        {"sarif", make<SarifReport>, StatisticsTable::None, false},
        {"junit", make<JunitReport>, StatisticsTable::None, false},
        {"github", make<GithubReport>, StatisticsTable::None, false},
        {"html", make<HtmlReport>, StatisticsTable::Always, false},
    };
    return formats;
}

std::vector<std::string> reportFormatNames() {
    std::vector<std::string> names;
    for (const auto& format : reportFormats()) names.emplace_back(format.name);
    return names;
}

const ReportFormat* findReportFormat(std::string_view name) {
    const auto& formats = reportFormats();
    const auto found =
        std::find_if(formats.begin(), formats.end(), [&](const ReportFormat& format) { return format.name == name; });
    // The pointer leads into the static table, so it stays valid after the call and the caller
    // must not delete it.
    return found == formats.end() ? nullptr : &*found;
}

std::unique_ptr<ReportWriter> makeReportWriter(std::string_view name) {
    const ReportFormat* format = findReportFormat(name);
    // An unknown name is not reported here; a caller that has to reject one can test
    // findReportFormat for null.
    return (format ? *format : reportFormats().front()).makeWriter();
}

std::string formatNamesWith(StatisticsTable kind, std::string_view separator) {
    std::string names;
    for (const auto& format : reportFormats()) {
        if (format.statistics != kind) continue;
        // OnRequest with ", " gives "text, json". A kind that no format has gives an empty string.
        if (!names.empty()) names += separator;
        names += format.name;
    }
    return names;
}

}  // namespace vkcheck
