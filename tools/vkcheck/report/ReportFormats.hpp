#pragma once

// The report formats: the one list that --format, its help and validation,
// the benchmarks and the tests take their names from.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Report.hpp"

namespace vkcheck {

/// What a format does with --statistics.
enum class StatisticsTable {
    None,       // it has no table: --statistics is refused
    OnRequest,  // added with --statistics
    Always,     // always there: --statistics is accepted and changes nothing
};

struct ReportFormat {
    std::string_view name;  // as --format takes it
    std::unique_ptr<ReportWriter> (*makeWriter)();
    StatisticsTable statistics;
    bool color;  // --color applies: the format is read on a terminal
};

/// Every format, the default (text) first.
const std::vector<ReportFormat>& reportFormats();

/// The names of reportFormats(), in its order.
std::vector<std::string> reportFormatNames();

/// The format of that name; null when there is none.
const ReportFormat* findReportFormat(std::string_view name);

/// The writer of a format that reportFormats() lists; text for any other name.
std::unique_ptr<ReportWriter> makeReportWriter(std::string_view name);

/// The names of the formats whose statistics are `kind`, joined with `separator`.
std::string formatNamesWith(StatisticsTable kind, std::string_view separator);

}  // namespace vkcheck
