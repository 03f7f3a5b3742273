/*
 * Writes the run as lines for people: the findings, then the lines per model, the statistics table
 * and the totals. The findings are formatted in chunks: one callback turns a chunk into a string,
 * the other writes that string to the stream and adds a model's error entries once its last chunk
 * is out. Names and texts pass through escapeControls before they are measured or written, while
 * the palette's sequences are added around them, so colour is neither escaped nor counted in a
 * column's width.
 */
#include "TextReport.hpp"

#include <algorithm>
#include <array>

#include "Escape.hpp"
#include "ReportChunks.hpp"
#include "Statistics.hpp"
#include "Terminal.hpp"
#include "TextLayout.hpp"

namespace vkcheck {

namespace {

/// Appends every part to `text`, as += would one by one.
template <typename... Parts>
void append(std::string& text, const Parts&... parts) {
    (text += ... += parts);
}

std::string modelSummary(std::size_t blocks, std::size_t violations, std::size_t errors) {
    return plural(blocks, "block") + ": " + plural(violations, "violation") + ", " + plural(errors, "error");
}

void writeStatistics(std::ostream& out, const RunReport& run, const Palette& color) {
    const auto counts = ruleCounts(run);
    const std::size_t total = totalsOf(run.models).violations;
    const std::string head[4] = {"result ID", "guideline", "count", "share"};
    std::size_t width[4] = {head[0].size(), head[1].size(), head[2].size(), head[3].size()};
    std::vector<std::array<std::string, 4>> rows;
    for (const auto& entry : counts) {
        rows.push_back({escapeControls(entry.resultId), escapeControls(entry.guideline), std::to_string(entry.count),
                        percent(entry.count, total)});
        // Each column grows to its widest cell, measured on the escaped text that gets printed.
        // The widths start from the headings, so these fit even above shorter cells.
        for (std::size_t i = 0; i < 4; ++i) width[i] = std::max(width[i], rows.back()[i].size());
    }
    out << '\n' << color.file << "Violations per rule:" << color.reset << '\n';
    out << "  " << padded(head[0], width[0]) << "  " << padded(head[1], width[1]) << "  "
        << padded(head[2], width[2], true) << "  " << padded(head[3], width[3], true) << '\n';
    // The colour goes around the padded cell: passed through padded(), its bytes would count as
    // width and shift the columns.
    for (const auto& row : rows)
        out << "  " << color.id << padded(row[0], width[0]) << color.reset << "  " << padded(row[1], width[1])
            << "  " << padded(row[2], width[2], true) << "  " << padded(row[3], width[3], true) << '\n';
    if (rows.empty()) out << "  (none)\n";
    out << '\n';
}

}  // namespace

void TextReport::write(std::ostream& out, const RunReport& run) const {
    const Palette color = run.color ? Palette::colored() : Palette();
    const auto& reports = run.models;
    // `block` is null for the model as a whole and `at` is empty without a position; each is then
    // left out along with its colons. With both, the line starts as FILE:3:5: BLOCK: and without
    // them as FILE: alone.
    auto location = [&](std::string& line, const std::string& file, const std::string* block,
                        const std::optional<kxhost::SourceLocation>& at = std::nullopt) {
        append(line, color.file, escapeControls(file), ':');
        if (at) append(line, std::to_string(at->line), ':', std::to_string(at->column), ':');
        if (block) append(line, ' ', escapeControls(*block), ':');
        append(line, color.reset, ' ');
    };
    auto error = [&](std::string& line, const std::string& message, const std::string& label) {
        append(line, color.error, "error:", color.reset, ' ', escapeControls(message), ' ', color.id, '[',
               escapeControls(label), ']', color.reset, '\n');
    };
    // The violations, the bulk, formatted chunk by chunk on the run's threads;
    // a model's error entries after its last chunk.
    const auto chunks = findingChunks(reports);
    // The first callback runs on the run's threads, so it only reads the run and appends to the
    // string it is given; writing to `out` is left to the second.
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = reports[chunk.model];
            for (std::size_t v = chunk.first; v < chunk.last; ++v) {
                const auto& violation = report.result.violations[v];
                const auto& result = *violation.result;
                const std::string path = violationPath(violation, report);
                location(lines, report.file, &path, violationLocation(violation));
                append(lines, color.warning, "warning:", color.reset, ' ', escapeControls(narrow(result.description())),
                       ' ', color.id, '[', escapeControls(result.resultId()), ']', color.reset, '\n');
                for (const auto& detail : {result.statusText(), result.recAction()})
                    if (!detail.empty()) append(lines, "    ", color.detail, escapeControls(narrow(detail)), color.reset, '\n');
            }
        },
        [&](std::size_t index, const std::string& lines) {
            const auto& chunk = chunks[index];
            const auto& report = reports[chunk.model];
            out << lines;
            // Errors belong to the model and not to a chunk, so a model split over several chunks
            // must print them just once.
            if (!closesModel(chunk, reports)) return;
            std::string more;
            if (!report.loadError.empty()) {
                location(more, report.file, nullptr);
                error(more, report.loadError, "model");
            }
            for (const auto& failure : report.errors) {
                // An error tied to no block shows the model's name where the block path would
                // stand.
                location(more, report.file, failure.block.empty() ? &report.model->name() : &failure.block);
                error(more, failure.message, checkLabel(failure.checkId, failure.subCheckId));
            }
            out << more;
        });
    // With a single model the overall line at the end already gives these numbers.
    if (reports.size() > 1) {
        for (const auto& report : reports) {
            // A failed load is kept apart from `errors`, so it is added to the count here.
            const std::size_t errors = report.errors.size() + (report.loadError.empty() ? 0 : 1);
            out << escapeControls(report.file) << ": "
                << (report.loadError.empty()
                        ? modelSummary(report.result.blocks, report.result.violations.size(), errors)
                        : std::string("not read, ") + plural(errors, "error"))
                << '\n';
        }
    }
    if (run.statistics) writeStatistics(out, run, color);
    const Totals totals = totalsOf(reports);
    out << color.file << plural(totals.models, "model") << ", " << modelSummary(totals.blocks, totals.violations, totals.errors);
    if (run.baseline) out << ", " << run.suppressed << " suppressed by the baseline";
    out << color.reset << '\n';
}

}  // namespace vkcheck
