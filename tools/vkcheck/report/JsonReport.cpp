/*
 * Turns a run into one JSON document. A frame writes the opening members and leaves the `models`
 * array open; parallel jobs format violations into strings, and an in-order step wraps those
 * strings in their model's object and splices them into the frame's stream. finish() then closes
 * the array and adds the totals and the optional parts. This order of calls matters, because the
 * stream puts out members as they come.
 */
#include "JsonReport.hpp"

#include "FindingJson.hpp"
#include "ReportChunks.hpp"

namespace vkcheck {

namespace {

using Json = JsonStream::Json;

// A violation without a block passes a null pointer rather than an empty path, so the two cases
// stay distinct. `block` is a named local because its address is handed on.
void writeViolation(JsonStream& json, const kxhost::Violation& violation) {
    const std::string block = violation.block ? violation.block->fullPath() : std::string();
    json.beginObject();
    writeFindingMembers(json, FindingFields::of(violation, violation.block ? &block : nullptr));
    json.endObject();
}

}  // namespace

JsonReportFrame::JsonReportFrame(std::ostream& out) : out_(out), json_(out) {
    json_.beginObject();
    json_.key("tool");
    json_.value(Json{{"name", kToolName}, {"version", toolVersion()}});
    json_.key("models");
    json_.beginArray();
}

// Expects the stream to stand directly inside `models`, with the last model's object closed: the
// first endArray() ends that array and the last endObject() the document.
void JsonReportFrame::finish(const JsonReportEnd& end) {
    json_.endArray();
    Json summary{{"models", end.totals.models},
                 {"blocks", end.totals.blocks},
                 {"violations", end.totals.violations},
                 {"errors", end.totals.errors}};
    if (end.suppressed) summary["suppressed"] = *end.suppressed;
    json_.key("summary");
    json_.value(summary);
    if (end.statistics) {
        const std::size_t total = end.totals.violations;
        Json statistics = Json::array();
        // The share is a fraction of all violations: 3 of 12 gives 0.25. With a total of zero it
        // is 0.0, so nothing is divided by zero.
        for (const auto& entry : *end.statistics)
            statistics.push_back(Json{{"resultId", entry.resultId},
                                      {"guideline", entry.guideline},
                                      {"count", entry.count},
                                      {"share", total ? static_cast<double>(entry.count) / total : 0.0}});
        json_.key("statistics");
        json_.value(statistics);
    }
    if (end.share) {
        json_.key("share");
        json_.value(shareJson(*end.share));
    }
    json_.endObject();
    // The line end goes straight to `out_`, past the buffer, so the buffered tail has to be
    // written first.
    json_.flush();
    out_ << '\n';
}

void JsonReport::write(std::ostream& out, const RunReport& run) const {
    // Written as it is made, in the bytes dump(2) of the whole document would
    // give; the violations formatted chunk by chunk on the run's threads.
    JsonReportFrame frame(out);
    JsonStream& json = frame.models();
    // The frame leaves two levels open, so this is 4 and violations are indented by 8 spaces, as
    // if written through `json` itself.
    const std::size_t violationDepth = json.depth() + 2;  // in a model's object, in its violations
    const auto chunks = findingChunks(run.models);
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& elements) {
            const auto& chunk = chunks[index];
            const auto& violations = run.models[chunk.model].result.violations;
            // A chunk that continues a model starts with a comma. `part` flushes into `elements`
            // when it is destroyed at the end of this lambda.
            JsonStream part(elements, violationDepth, chunk.opensModel());
            for (std::size_t v = chunk.first; v < chunk.last; ++v) writeViolation(part, violations[v]);
        },
        [&](std::size_t index, const std::string& elements) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            if (!report.loadError.empty()) {
                // A model that could not be read: its one error entry says why.
                json.value(Json{{"file", report.file},
                                {"name", nullptr},
                                {"blocks", 0},
                                {"violations", Json::array()},
                                {"errors", Json::array({unreadModelErrorJson(report.loadError)})}});
                return;
            }
            if (chunk.opensModel()) {
                json.beginObject();
                json.key("file");
                json.value(report.file);
                json.key("name");
                json.value(report.model->name());
                json.key("blocks");
                // The cast selects the overload, since std::size_t need not be the same type as
                // std::uint64_t.
                json.value(static_cast<std::uint64_t>(report.result.blocks));
                json.key("violations");
                json.beginArray();
            }
            // The array stays open across the chunks of one model; if no chunk brings elements, it
            // closes as [].
            json.splice(elements);
            if (!closesModel(chunk, run.models)) return;
            json.endArray();
            json.key("errors");
            json.beginArray();
            for (const auto& failure : report.errors) json.value(errorEntryJson(failure, EmptyBlock::EmptyText));
            json.endArray();
            json.endObject();
        });
    JsonReportEnd end;
    end.totals = totalsOf(run.models);
    if (run.baseline) end.suppressed = run.suppressed;
    if (run.statistics) end.statistics = ruleCounts(run);
    // Points into `run`, which outlives the call to finish().
    if (run.share) end.share = &*run.share;
    frame.finish(end);
}

}  // namespace vkcheck
