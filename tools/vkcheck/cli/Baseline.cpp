/*
 * Records the violations of a run as JSON and later takes the recorded ones out of another run.
 * Both directions build their key through entryOf and keyOf, so a change to either affects which
 * existing files still match. Matching goes by count, not by mere presence, so a block that gains
 * a second violation of the same rule is reported again. apply edits the reports in place and
 * rebuilds the stale list from the entries that load read.
 */
#include "Baseline.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <tuple>

#include <nlohmann/json.hpp>

#include "kxframework/JsonCursor.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/JsonDocument.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;
using kxframework::JsonKind;
constexpr int kFormatVersion = 1;

/// "baseline FILE: PLACE: what".
struct BaselineFailure : kxframework::JsonWording {
    // Not owned: the string must outlive the cursors that report through it.
    const std::string* file;
    [[noreturn]] void fail(const std::string& path, std::string_view problem) const {
        throw std::runtime_error("baseline " + *file + ": " + (path.empty() ? "" : path + ": ") + std::string(problem));
    }
};
using BaselineCursor = kxframework::JsonCursor<const Json, BaselineFailure>;

using Key = std::tuple<std::string, std::string, std::string>;

Key keyOf(const BaselineEntry& entry) { return {entry.model, entry.block, entry.resultId}; }

// Dereferences report.model, so callers skip reports without a model first.
BaselineEntry entryOf(const kxhost::Violation& violation, const ModelReport& report) {
    return {report.model->name(), violationPath(violation, report), violation.result->resultId()};
}

}  // namespace

std::string baselineText(const std::vector<ModelReport>& reports) {
    std::vector<BaselineEntry> entries;
    for (const auto& report : reports) {
        if (!report.model) continue;
        for (const auto& violation : report.result.violations) entries.push_back(entryOf(violation, report));
    }
    // Makes the text independent of the order of models and violations. Entries with equal keys
    // are equal in every field, so it does not matter that the sort is unstable; duplicates stay,
    // as each accounts for one violation.
    std::sort(entries.begin(), entries.end(),
              [](const BaselineEntry& a, const BaselineEntry& b) { return keyOf(a) < keyOf(b); });
    Json list = Json::array();
    for (const auto& entry : entries)
        list.push_back(Json{{"model", entry.model}, {"block", entry.block}, {"resultId", entry.resultId}});
    Json document;
    document["vkcheckBaseline"] = kFormatVersion;
    document["entries"] = std::move(list);
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

Baseline Baseline::load(const std::string& file) {
    Json document;
    try {
        document = kxhost::readJsonFile(file, "vkcheck:baseline:invalid");
    } catch (const kxhost::HostError& error) {
        // Turns the host's error into the type the content errors below use, so callers handle one
        // kind.
        throw std::runtime_error(std::string("baseline ") + error.what());
    }
    const BaselineCursor root(document, BaselineFailure{{}, &file});
    root.expect(JsonKind::object);
    const auto version = root.find("vkcheckBaseline");
    // A missing version fails just like a wrong one; there is no fallback.
    if (!version || !version->is(JsonKind::integer) || version->json() != kFormatVersion)
        root.failMember("vkcheckBaseline", "expected the format version " + std::to_string(kFormatVersion));
    const auto entries = root.find("entries");
    if (!entries) root.failMember("entries", "expected a list of entries");
    entries->expect(JsonKind::list, "a list of entries");

    Baseline baseline;
    for (std::size_t i = 0; i < entries->size(); ++i) {
        const BaselineCursor item = entries->element(i);
        item.expect(JsonKind::object);
        BaselineEntry entry;
        // Name and target travel together, so an error names the member being read. All three are
        // required.
        for (auto [name, target] : {std::pair{"model", &entry.model}, std::pair{"block", &entry.block},
                                    std::pair{"resultId", &entry.resultId}}) {
            const auto member = item.find(name);
            if (!member) item.failMember(name, "expected a text");
            *target = member->text();
        }
        baseline.entries_.push_back(std::move(entry));
    }
    return baseline;
}

std::size_t Baseline::apply(std::vector<ModelReport>& reports) {
    // How many violations each key can still absorb: two equal entries start at 2, so a third
    // equal violation stays in the report.
    std::map<Key, std::size_t> left;
    for (const auto& entry : entries_) ++left[keyOf(entry)];
    std::size_t suppressed = 0;
    for (auto& report : reports) {
        if (!report.model) continue;
        auto& violations = report.result.violations;
        // The counting relies on remove_if calling the predicate exactly once per violation.
        const auto kept = std::remove_if(violations.begin(), violations.end(), [&](const kxhost::Violation& violation) {
            const auto found = left.find(keyOf(entryOf(violation, report)));
            if (found == left.end() || found->second == 0) return false;
            --found->second;
            ++suppressed;
            return true;
        });
        violations.erase(kept, violations.end());
    }
    stale_.clear();
    for (const auto& entry : entries_) {
        // Counts above zero are unmatched entries. Three equal entries and two matching violations
        // leave 1, so the first of the three is listed and the others are passed over.
        auto& count = left[keyOf(entry)];
        if (count == 0) continue;
        --count;
        stale_.push_back(entry);
    }
    return suppressed;
}

}  // namespace vkcheck
