/*
 * Prints a run as workflow commands, one line each. GithubReport::write formats the violations
 * chunk by chunk into strings, writes these to the stream, adds a model's error lines after the
 * chunk that closes it, and ends with a notice holding the totals. Outside text passes through
 * commandText, which shows control characters as escapes and then applies the command's own
 * encoding, for a property or for the message.
 */
#include "GithubReport.hpp"

#include <optional>

#include "Escape.hpp"
#include "ReportChunks.hpp"

namespace vkcheck {

std::string escapeCommandData(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            // The percent sign starts the command's encodings, so a literal one must be encoded
            // too. A single pass keeps the new ones from being encoded again: "50%" and a line
            // feed give "50%25%0A".
            case '%': escaped += "%25"; break;
            case '\r': escaped += "%0D"; break;
            case '\n': escaped += "%0A"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// Commas separate properties and a double colon ends them, so neither may stand raw in a value.
// This pass leaves the percent signs of the first alone: "a:b,c" becomes "a%3Ab%2Cc".
std::string escapeCommandProperty(const std::string& text) {
    std::string escaped;
    for (const char c : escapeCommandData(text)) {
        switch (c) {
            case ':': escaped += "%3A"; break;
            case ',': escaped += "%2C"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

namespace {

/// Logs are read on terminals too: CR and LF take the command's own
/// encoding, every other control character is shown escaped first.
std::string commandText(const std::string& text, std::string (*encode)(const std::string&)) {
    // The text is split at CR and LF because escapeControls would turn them into a visible \r or
    // \n, and the line break would be lost to the command. "a", a line feed and "b" give "a%0Ab".
    std::string encoded;
    for (std::size_t from = 0;;) {
        const std::size_t at = text.find_first_of("\r\n", from);
        encoded += encode(escapeControls(text.substr(from, at == std::string::npos ? at : at - from)));
        if (at == std::string::npos) return encoded;
        encoded += encode(text.substr(at, 1));
        from = at + 1;
    }
}

// Without `at` the command names the file alone. A raw line feed would end the command early;
// commandText leaves none in the file, title or message.
void command(std::string& out, const char* name, const std::string& file,
             const std::optional<kxhost::SourceLocation>& at, const std::string& title, const std::string& message) {
    out += "::";
    out += name;
    out += " file=" + commandText(file, escapeCommandProperty);
    if (at)
        out += ",line=" + std::to_string(at->line) + ",col=" + std::to_string(at->column) +
               ",endLine=" + std::to_string(at->endLine) + ",endColumn=" + std::to_string(at->endColumn);
    out += ",title=" + commandText(title, escapeCommandProperty) + "::" + commandText(message, escapeCommandData) + '\n';
}

}  // namespace

void GithubReport::write(std::ostream& out, const RunReport& run) const {
    const auto chunks = findingChunks(run.models);
    // The first callback only reads the run and fills its own `lines`; writing to `out` is left to
    // the second, so formatting needs no lock on the stream.
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            const std::string file = reportedPath(report.file);
            for (std::size_t v = chunk.first; v < chunk.last; ++v) {
                const auto& violation = report.result.violations[v];
                const auto& detail = *violation.result;
                command(lines, "warning", file, violationLocation(violation),
                        detail.resultId() + " [" + detail.checkId() + "]",
                        violationPath(violation, report) + ": " + violationMessage(violation));
            }
        },
        [&](std::size_t index, const std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            out << lines;
            // A model's violations can span several chunks; its errors must follow once, after the
            // last of them.
            if (!closesModel(chunk, run.models)) return;
            const std::string file = reportedPath(report.file);
            std::string more;
            if (!report.loadError.empty())
                command(more, "error", file, std::nullopt, "vkcheck: model not read", report.loadError);
            for (const auto& failure : report.errors)
                command(more, "error", file, std::nullopt,
                        "vkcheck: " + checkLabel(failure.checkId, failure.subCheckId) + " failed",
                        (failure.block.empty() ? report.model->name() : failure.block) + ": " + failure.message);
            out << more;
        });
    // The notice is written for a run without findings too, for example "0 violations, 0 errors in
    // 1 models".
    const Totals totals = totalsOf(run.models);
    std::string summary = std::to_string(totals.violations) + " violations, " + std::to_string(totals.errors) +
                          " errors in " + std::to_string(totals.models) + " models";
    if (run.baseline) summary += ", " + std::to_string(run.suppressed) + " suppressed by the baseline";
    out << "::notice title=vkcheck::" << escapeCommandData(summary) << '\n';
}

}  // namespace vkcheck
