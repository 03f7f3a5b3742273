/*
 * Turns violations and errors into JSON in two shapes. writeFindingMembers streams a finding with
 * long member names straight into an open object, while htmlFindingJson builds a compact object
 * with one-letter keys for the page. Both take the place from violationLocation, but they treat
 * the diagnostic differently: the first splices its JSON text in, the second parses it and
 * flattens it to lines. The error entry functions share one set of four members, with null where a
 * value does not apply.
 */
#include "FindingJson.hpp"

#include "HtmlDataKeys.hpp"
#include "Report.hpp"

namespace vkcheck {

namespace {

using Json = JsonStream::Json;

/// The UTF-8 of a text in `out`, reused from call to call; catalog texts are
/// nearly always ASCII and skip the general conversion and its allocation.
std::string_view utf8(const std::u16string& text, std::string& out) {
    // The returned view points into `out`, so the next call with the same buffer invalidates it.
    out.clear();
    for (const char16_t c : text) {
        // The first non-ASCII unit drops what was copied so far and converts the whole text again.
        if (c >= 0x80) return out = narrow(text);
        out += static_cast<char>(c);
    }
    return out;
}

/// The diagnostic as (depth, message) lines: the descriptions, then their causes one level deeper.
void flattenDiagnostic(const Json& diagnostic, int depth, Json& lines) {
    // A node of another shape adds no line and raises no error. An item's message comes before its
    // causes: item A with a cause that holds item B gives [0, A], [1, B].
    if (!diagnostic.is_object() || !diagnostic.contains("items") || !diagnostic["items"].is_array()) return;
    for (const auto& item : diagnostic["items"]) {
        if (item.contains("message") && item["message"].is_string()) lines.push_back(Json::array({depth, item["message"]}));
        if (item.contains("causes") && item["causes"].is_array())
            for (const auto& cause : item["causes"]) flattenDiagnostic(cause, depth + 1, lines);
    }
}

Json diagnosticLines(const std::u16string& diagnosticJSON) {
    Json lines = Json::array();
    if (diagnosticJSON.empty()) return lines;
    const std::string text = narrow(diagnosticJSON);
    // The `false` turns parse exceptions off; text that is no JSON comes back as discarded and is
    // kept whole as a single line at depth 0.
    const Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        lines.push_back(Json::array({0, text}));
    else
        flattenDiagnostic(parsed, 0, lines);
    return lines;
}

}  // namespace

// The result refers to the violation's record and keeps the `blockPath` pointer, so both must
// outlive it. `violation.result` must not be null.
FindingFields FindingFields::of(const kxhost::Violation& violation, const std::string* blockPath) {
    return FindingFields{*violation.result, violation.checkType, blockPath, violationLocation(violation),
                         violation.diagnosticJSON, violation.help};
}

// The caller opens and closes the object. A member without a value is still written, as null, so
// that readers find the same members in each finding. `scratch` is shared: each converted text
// must be handed to `json` before the next utf8 call refills it.
void writeFindingMembers(JsonStream& json, const FindingFields& finding) {
    const auto& result = finding.result;
    std::string scratch;
    scratch.reserve(256);
    json.key("checkId");
    json.value(result.checkId());
    json.key("resultId");
    json.value(result.resultId());
    json.key("checkAlgoId");
    json.value(utf8(result.checkAlgoId(), scratch));
    json.key("block");
    if (finding.block)
        json.value(*finding.block);
    else
        json.value(nullptr);
    json.key("handle");
    json.value(result.handle());
    json.key("status");
    json.value(result.checkStatus());
    json.key("checkType");
    json.value(finding.checkType);
    json.key("description");
    json.value(utf8(result.description(), scratch));
    json.key("statusText");
    json.value(utf8(result.statusText(), scratch));
    json.key("recommendedAction");
    json.value(utf8(result.recAction(), scratch));
    json.key("location");
    json.value(locationJson(finding.location));
    json.key("diagnostic");
    const std::string_view diagnostic = utf8(finding.diagnosticJSON, scratch);
    // Splicing an empty text would leave the key without a value, hence the null.
    if (diagnostic.empty())
        json.value(nullptr);
    else
        json.embed(diagnostic);  // our runtime's compact JSON: spliced, not parsed
    json.key("help");
    if (finding.help) {
        json.beginObject();
        json.key("scope");
        json.value(finding.help->getScopeId());
        json.key("title");
        json.value(finding.help->getTitleId());
        json.endObject();
    } else {
        json.value(nullptr);
    }
}

Json locationJson(const std::optional<kxhost::SourceLocation>& location) {
    if (!location) return nullptr;
    return Json{{"line", location->line},
                {"column", location->column},
                {"endLine", location->endLine},
                {"endColumn", location->endColumn}};
}

Json errorEntryJson(const kxhost::CheckFailure& failure, EmptyBlock emptyBlock) {
    // Only an empty block under EmptyBlock::Null becomes null; a named block is written the same
    // way in both forms.
    const bool null = failure.block.empty() && emptyBlock == EmptyBlock::Null;
    return Json{{"checkId", failure.checkId},
                {"subCheckId", failure.subCheckId},
                {"block", null ? Json(nullptr) : Json(failure.block)},
                {"message", failure.message}};
}

Json unreadModelErrorJson(const std::string& message) {
    return Json{{"checkId", nullptr}, {"subCheckId", nullptr}, {"block", nullptr}, {"message", message}};
}

// Members are set in the order of kHtmlFindingKeys; keep the two in step. `violation.result` must
// not be null.
Json htmlFindingJson(const kxhost::Violation& violation, std::size_t model, std::size_t rule, const std::string& path,
                     const std::string& subsystem) {
    namespace key = html_keys;
    const auto& result = *violation.result;
    const auto at = violationLocation(violation);
    Json finding;
    finding[key::kModel] = model;
    finding[key::kRule] = rule;
    finding[key::kPath] = path;
    // The page gets only the start of the range, as [line, column], where locationJson gives the
    // end too.
    finding[key::kLocation] = at ? Json::array({at->line, at->column}) : Json(nullptr);
    finding[key::kSubsystem] = subsystem;
    finding[key::kDescription] = narrow(result.description());
    finding[key::kStatusText] = narrow(result.statusText());
    finding[key::kAction] = narrow(result.recAction());
    finding[key::kDiagnostic] = diagnosticLines(violation.diagnosticJSON);
    finding[key::kHelp] = violation.help ? Json::array({violation.help->getScopeId(), violation.help->getTitleId()})
                                         : Json(nullptr);
    return finding;
}

}  // namespace vkcheck
