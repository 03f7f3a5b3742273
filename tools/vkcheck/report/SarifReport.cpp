/*
 * Turns a run into one SARIF log that is streamed rather than built as a single JSON tree.
 * SarifReport::write first gathers what precedes the results, namely the rules, the notifications
 * and the folder URIs, and hands it to a SarifLogFrame. The frame's constructor writes the log up
 * to the opened results array, the caller streams elements through results(), and finish() closes
 * what is open, so the steps must come in that order. Results refer to rules by position, which
 * ties the index built here to the order in which the rules are written.
 */
#include "SarifReport.hpp"

#include <boost/uuid/detail/sha1.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "JsonStream.hpp"
#include "ReportChunks.hpp"
#include "Uri.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

constexpr char kSchema[] = "https://docs.oasis-open.org/sarif/sarif/v2.1.0/os/schemas/sarif-schema-2.1.0.json";
constexpr char kBase[] = "WORKINGDIR";
constexpr char kDocsBase[] = "VKCHECK_DOCS";  // the docs folder: docs/ of the sources, share/vkcheck/docs installed

/// An artifact location: relative to the working folder (through the base
/// ID) where the file lies below it, else an absolute file URI.
Json artifactLocation(const std::string& file) {
    const std::string path = reportedPath(file);
    if (!path.empty() && path.front() == '/') return Json{{"uri", "file://" + uriPath(path)}};
    return Json{{"uri", uriPath(path)}, {"uriBaseId", kBase}};
}

/// Stable across runs and machines: no handle, no absolute path.
std::string fingerprint(const std::string& checkId, const std::string& resultId, const std::string& blockPath) {
    boost::uuids::detail::sha1 hash;
    // The zero byte after each part keeps the boundaries in the hash: without it "ab" then "c"
    // would hash the same as "a" then "bc". Another order or separator would change the
    // fingerprints, and results could no longer be matched with those of earlier logs.
    for (const std::string* part : {&checkId, &resultId, &blockPath}) {
        hash.process_bytes(part->data(), part->size());
        hash.process_byte(0);
    }
    boost::uuids::detail::sha1::digest_type digest;
    hash.get_digest(digest);
    std::string hex;
    char buffer[9];
    for (const auto word : digest) {
        std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(word));
        hex += buffer;
    }
    return hex;
}

/// The doc base URL with the one '/' that a base URI ends with.
std::string baseUri(std::string url) {
    // Resolving a relative URI replaces what follows the base's last '/', so without the slash the
    // docs folder's own name would be lost. An empty URL stays empty, which the code below reads
    // as no base given.
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

Json ruleJson(const Rule& rule, const std::string& docBase) {
    Json entry;
    entry["id"] = rule.resultId;
    // A missing description falls back to the result ID, while an empty help is left out
    // altogether.
    entry["shortDescription"] = Json{{"text", rule.shortDescription.empty() ? rule.resultId : rule.shortDescription}};
    entry["fullDescription"] = Json{{"text", rule.fullDescription.empty() ? rule.resultId : rule.fullDescription}};
    if (!rule.help.empty()) entry["help"] = Json{{"text", rule.help}};
    // helpUri must be absolute: only with a base URL. The doc's place in the
    // docs folder, which every installation has, is in the properties.
    if (!rule.docPath.empty() && !docBase.empty()) entry["helpUri"] = docBase + uriPath(rule.docPath);
    entry["defaultConfiguration"] = Json{{"level", "warning"}};
    entry["properties"] = Json{{"checkId", rule.checkId}, {"guideline", rule.guideline}};
    if (!rule.docPath.empty())
        entry["properties"]["doc"] = Json{{"uri", uriPath(rule.docPath)}, {"uriBaseId", kDocsBase}};
    return entry;
}

Json logicalLocation(const std::string& fullPath, const std::string& name, const char* kind) {
    return Json{{"name", name}, {"fullyQualifiedName", fullPath}, {"kind", kind}};
}

/// The index of each result ID in the driver's rules; the last of equal ones.
using RuleIndex = std::unordered_map<std::string, std::size_t>;

// Positions follow the order of `rules`, so this must be the list the driver's rules were written
// from, or ruleIndex would point at other rules.
RuleIndex ruleIndexOf(const std::vector<Rule>& rules) {
    RuleIndex index;
    for (std::size_t i = 0; i < rules.size(); ++i) index[rules[i].resultId] = i;
    return index;
}

Json resultJson(const kxhost::Violation& violation, const ModelReport& report, const RuleIndex& rules) {
    const auto& detail = *violation.result;
    const std::string path = violationPath(violation, report);
    Json location;
    location["physicalLocation"] = Json{{"artifactLocation", artifactLocation(report.file)}};
    // Without a location the region is left out, and the result points at the file as a whole.
    if (const auto at = violationLocation(violation))
        location["physicalLocation"]["region"] = Json{{"startLine", at->line},
                                                      {"startColumn", at->column},
                                                      {"endLine", at->endLine},
                                                      {"endColumn", at->endColumn}};
    location["logicalLocations"] =
        Json::array({violation.block ? logicalLocation(path, narrow(violation.block->getName().str()), "member")
                                     : logicalLocation(path, path, "module")});
    Json result;
    result["ruleId"] = detail.resultId();
    // A result whose ID is not among the rules goes without an index and is still identified by
    // its ruleId.
    if (const auto found = rules.find(detail.resultId()); found != rules.end()) result["ruleIndex"] = found->second;
    result["level"] = "warning";
    const std::string message = violationMessage(violation);
    result["message"] = Json{{"text", message.empty() ? detail.resultId() : message}};
    result["locations"] = Json::array({std::move(location)});
    result["partialFingerprints"] =
        Json{{"checkResultBlock/v1", fingerprint(detail.checkId(), detail.resultId(), path)}};
    result["properties"] = Json{{"checkId", detail.checkId()}};
    return result;
}

// An empty `block` or `descriptor` leaves its entry out instead of writing an empty one; a model
// that failed to load passes both empty.
Json notification(const std::string& message, const std::string& file, const std::string& block,
                  const std::string& descriptor) {
    Json entry;
    entry["level"] = "error";
    entry["message"] = Json{{"text", message}};
    Json location;
    location["physicalLocation"] = Json{{"artifactLocation", artifactLocation(file)}};
    if (!block.empty()) location["logicalLocations"] = Json::array({logicalLocation(block, block, "member")});
    entry["locations"] = Json::array({std::move(location)});
    if (!descriptor.empty()) entry["descriptor"] = Json{{"id", descriptor}};
    return entry;
}

}  // namespace

// Moves the rules and notifications out of parts_, while `suppressed` and `share` stay there for
// finish(). On return json_ stands inside four open levels: the log object, the runs array, the
// run object and the results array.
SarifLogFrame::SarifLogFrame(std::ostream& out, SarifRunParts parts)
    : out_(out), parts_(std::move(parts)), json_(out) {
    Json driver;
    driver["name"] = kToolName;
    driver["version"] = toolVersion();
    driver["informationUri"] = KX_INFORMATION_URI;
    driver["rules"] = std::move(parts_.rules);

    Json invocation;
    invocation["executionSuccessful"] = parts_.successful;
    invocation["toolExecutionNotifications"] = std::move(parts_.notifications);

    json_.beginObject();
    json_.key("$schema");
    json_.value(kSchema);
    json_.key("version");
    json_.value("2.1.0");
    json_.key("runs");
    json_.beginArray();
    json_.beginObject();
    json_.key("tool");
    json_.value(Json{{"driver", std::move(driver)}});
    json_.key("invocations");
    json_.value(Json::array({std::move(invocation)}));
    json_.key("originalUriBaseIds");
    json_.value(Json{{kBase, Json{{"uri", parts_.workingFolder}}},
                     {kDocsBase, parts_.docBase.empty()
                                     ? Json{{"description", Json{{"text", "the vkcheck docs folder: docs/ of the "
                                                                          "sources, share/vkcheck/docs installed"}}}}
                                     : Json{{"uri", parts_.docBase}}}});
    json_.key("columnKind");
    json_.value("utf16CodeUnits");
    json_.key("results");
    json_.beginArray();
}

void SarifLogFrame::finish() {
    json_.endArray();
    // The stream is past the results by now, so the run's properties come after them. A count of
    // zero is still written when it is set; only an absent one is left out, and with neither value
    // there is no properties object.
    if (parts_.suppressed || parts_.share) {
        Json properties = Json::object();
        if (parts_.suppressed) properties["suppressedByBaseline"] = *parts_.suppressed;
        if (parts_.share) properties["share"] = shareJson(*parts_.share);
        json_.key("properties");
        json_.value(properties);
    }
    json_.endObject();
    json_.endArray();
    json_.endObject();
    json_.flush();
    out_ << '\n';
}

void SarifReport::write(std::ostream& out, const RunReport& run) const {
    // The log is written as it is made; the results, the bulk of it, one by one.
    SarifRunParts parts;
    // Set before the loop below, because ruleJson builds each helpUri from it.
    parts.docBase = baseUri(run.docBaseUrl);
    for (const auto& rule : run.rules) parts.rules.push_back(ruleJson(rule, parts.docBase));
    for (const auto& report : run.models) {
        if (!report.loadError.empty()) {
            parts.notifications.push_back(notification(report.loadError, report.file, {}, {}));
            continue;
        }
        for (const auto& failure : report.errors)
            parts.notifications.push_back(notification(failure.message, report.file, failure.block,
                                                       checkLabel(failure.checkId, failure.subCheckId)));
    }
    parts.successful = !run.failed;
    std::error_code error;
    std::string here = std::filesystem::current_path(error).generic_string();
    if (here.empty() || here.back() != '/') here += '/';
    parts.workingFolder = "file://" + uriPath(here);
    if (run.baseline) parts.suppressed = run.suppressed;
    // Only a pointer into `run` is kept, so `run` must outlive the call of finish().
    if (run.share) parts.share = &*run.share;

    SarifLogFrame frame(out, std::move(parts));
    JsonStream& results = frame.results();
    const RuleIndex rules = ruleIndexOf(run.rules);
    writeViolationElements(results, run.models, run.jobs, /*pretty=*/true, /*scriptSafe=*/false,
                           [&](JsonStream& part, std::size_t model, const kxhost::Violation& violation) {
                               part.value(resultJson(violation, run.models[model], rules));
                           });
    frame.finish();
}

}  // namespace vkcheck
