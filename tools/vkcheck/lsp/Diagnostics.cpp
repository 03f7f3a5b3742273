/*
 * Writes a document's findings as the text of publishDiagnostics notifications. A diagnostic is
 * made of two parts: the range, computed anew for each publication because edits move the names,
 * and the remaining members, which DiagnosticTexts keeps per result. publishDiagnostics walks the
 * held model, joins the two parts for findings, writes parse failures and error entries whole, and
 * then sweeps the kept texts. The links of RuleLinks are written into those kept texts, so a
 * DiagnosticTexts has to be dropped whenever the links are reset.
 */
#include "Diagnostics.hpp"

#include <filesystem>
#include <sstream>
#include <string_view>

#include "kxhost/Model.hpp"
#include "report/JsonStream.hpp"
#include "report/Uri.hpp"
#include "text/Text.hpp"

namespace vkcheck::lsp {

namespace {

constexpr int kError = 1;
constexpr int kWarning = 2;

/// A diagnostic's range: the span's lines and columns counted from 0.
struct Range {
    kxhost::SourceLocation location;  // from 1, as the index gives it; all 1 (0:0) when unknown
};

/// `last`: where the previous lookup ended; diagnostics are written in the order of the text.
Range rangeIn(const Document& document, const VKBlock& block, kxhost::LineIndex::Anchor& last) {
    // A block whose name the index cannot place still gets a diagnostic, at the very start of the
    // document: the 1s returned here become 0:0 in appendRange.
    const kxhost::LineIndex* index = document.lineIndex();
    const kxhost::SourceSpan span = kxhost::nameSpan(block);
    if (!index || !index->holdsName(span)) return {{1, 1, 1, 1}};
    return {index->locate(span, last)};
}

/// A range as compact JSON, lines and characters from 0.
void appendRange(std::string& out, const Range& range) {
    const kxhost::SourceLocation& at = range.location;
    out.append("{\"start\":{\"line\":").append(std::to_string(at.line - 1));
    out.append(",\"character\":").append(std::to_string(at.column - 1));
    out.append("},\"end\":{\"line\":").append(std::to_string(at.endLine - 1));
    out.append(",\"character\":").append(std::to_string(at.endColumn - 1)).append("}}");
}

/// The description, the status text and the recommended action, one a line.
std::string messageOf(const resultdetail::ResultDetail& result) {
    std::string message;
    // Empty texts are skipped together with their line break, so the message has no blank lines
    // from missing parts.
    for (const std::u16string* text : {&result.description(), &result.statusText(), &result.recAction()}) {
        if (text->empty()) continue;
        if (!message.empty()) message += '\n';
        message += fl::i18n::to_string(*text);
    }
    return message;
}

/// The members of a diagnostic after its range.
void writeFields(JsonStream& out, int severity, std::string_view code, const std::string* link, std::string_view message) {
    out.key("severity");
    out.value(severity);
    out.key("code");
    out.value(code);
    if (link) {
        out.key("codeDescription");
        out.beginObject();
        out.key("href");
        out.value(*link);
        out.endObject();
    }
    out.key("source");
    out.value("vkcheck");
    out.key("message");
    out.value(message);
}

void writeDiagnostic(JsonStream& out, const Range& range, int severity, std::string_view code, std::string_view message,
                     std::string& scratch) {
    // The nine characters of the prefix are cut off again by substr(9) below, so only the range
    // object itself goes to the stream as the value of "range".
    scratch.assign("{\"range\":");
    appendRange(scratch, range);
    out.beginObject();
    out.key("range");
    out.raw(scratch.substr(9));
    writeFields(out, severity, code, nullptr, message);
    out.endObject();
}

// Leaves two objects open, the message and its params. The caller adds further params and then has
// to end both.
void writeHeader(JsonStream& out, const std::string& uri) {
    out.beginObject();
    out.key("jsonrpc");
    out.value("2.0");
    out.key("method");
    out.value("textDocument/publishDiagnostics");
    out.key("params");
    out.beginObject();
    out.key("uri");
    out.value(uri);
}

}  // namespace

// The stream writes into buffer_, which is declared before out_ and therefore outlives it.
DiagnosticTexts::DiagnosticTexts() : out_(std::make_unique<JsonStream>(buffer_, /*pretty=*/false)) {}

DiagnosticTexts::~DiagnosticTexts() = default;

// Results are told apart by address, which holds because the entry keeps its result alive. The
// view answered points into the entry and is valid until a sweep drops it. The links are looked up
// only when the text is first made; later calls answer the kept text whatever `links` says by
// then.
std::string_view DiagnosticTexts::text(const resultdetail::ResultDetailPtr& result, const RuleLinks& links) {
    const auto [it, fresh] = entries_.try_emplace(result.get());
    Entry& entry = it->second;
    entry.used = true;
    if (fresh) {
        entry.result = result;
        out_->beginObject();
        writeFields(*out_, kWarning, result->resultId(), links.linkOf(result->resultId()), messageOf(*result));
        out_->endObject();
        out_->flush();
        entry.text = buffer_.str();
        // The text was written as an object of its own, {"severity":2,…}. With its first brace
        // turned into a comma it can follow {"range":{…} directly, and its last brace closes the
        // joined object.
        entry.text.front() = ',';  // the members follow the range
        // The buffer is shared by all entries and is emptied here, or the next text would begin
        // with this one.
        buffer_.str(std::string());
    }
    return entry.text;
}

void DiagnosticTexts::sweep() {
    // The marks are cleared on the way, so an entry survives the next sweep only if text() is
    // asked for it again before then. Dropping an entry also lets go of its result.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.used) {
            it = entries_.erase(it);
            continue;
        }
        it->second.used = false;
        ++it;
    }
}

void RuleLinks::reset(const std::vector<Rule>& rules, const std::string& docsFolder, const std::string& docBaseUrl) {
    links_.clear();
    // The base address wins over the docs folder, and with neither given no rule has a link. The
    // base gets a final slash when it lacks one, so that the relative doc path can simply be
    // appended.
    std::string base = docBaseUrl;
    if (!base.empty() && base.back() != '/') base += '/';
    // A file URI needs an absolute path, so a relative folder is resolved against the current
    // directory at the time of the reset.
    const std::string folder = docsFolder.empty() ? std::string() : std::filesystem::absolute(docsFolder).lexically_normal().string();
    for (const Rule& rule : rules) {
        if (rule.docPath.empty()) continue;
        if (!base.empty())
            links_[rule.resultId] = base + uriPath(rule.docPath);
        else if (!folder.empty())
            links_[rule.resultId] = "file://" + uriPath((std::filesystem::path(folder) / rule.docPath).string());
    }
}

const std::string* RuleLinks::linkOf(const std::string& resultId) const {
    // The pointer answered leads into the map and does not outlast the next reset.
    const auto found = links_.find(resultId);
    return found == links_.end() ? nullptr : &found->second;
}

std::optional<kxhost::SourceLocation> nameLocation(const Document& document, const VKBlock& block) {
    const kxhost::LineIndex* index = document.lineIndex();
    const kxhost::SourceSpan span = kxhost::nameSpan(block);
    // Unlike rangeIn, which falls back to the start of the text, this answers nothing, so a caller
    // can leave the range out.
    if (!index || !index->holdsName(span)) return std::nullopt;
    return index->locate(span);
}

std::string publishDiagnostics(const Document& document, const RuleLinks& links, DiagnosticTexts& texts) {
    std::ostringstream text;
    std::string scratch;
    {
        // No flush is called here as in DiagnosticTexts::text; instead the writer's scope ends
        // before text.str() takes what was written.
        JsonStream out(text, /*pretty=*/false);
        writeHeader(out, document.uri());
        out.key("version");
        out.value(document.version());
        out.key("diagnostics");
        out.beginArray();
        // The failure belongs to the current text, while the findings further down belong to the
        // last text that could be read. Both can stand in one notification.
        if (const auto& failure = document.failure()) {
            const Position at = document.text().positionOf(failure->offset);
            // Start and end are the same point. The 1 is added because appendRange takes it off
            // again.
            const kxhost::SourceLocation place{at.line + 1, at.character + 1, at.line + 1, at.character + 1};
            writeDiagnostic(out, {place}, kError, "parse", failure->message, scratch);
        }
        if (const serve::Workspace* workspace = document.workspace()) {
            // One anchor serves the whole walk, so each lookup can go on from where the previous
            // one ended.
            kxhost::LineIndex::Anchor last;
            workspace->model().forEachBlock([&](const VKBlock& block) {
                const double handle = block.getHandle();
                if (const auto* findings = workspace->findingsOf(handle)) {
                    for (const serve::Finding& finding : *findings) {
                        // A result may name another block than the one it is filed under, and the
                        // diagnostic then goes to that block's name. If the handle leads to no
                        // block, or to one of another model, whose spans would not fit this index,
                        // the block being visited is used.
                        const VKBlock* named = kxhost::blockByHandle(finding.result->handle());
                        if (!named || kxhost::modelOf(*named) != &workspace->model()) named = &block;
                        scratch.assign("{\"range\":");
                        appendRange(scratch, rangeIn(document, *named, last));
                        scratch.append(texts.text(finding.result, links));
                        out.raw(scratch);
                    }
                }
                if (const auto* errors = workspace->errorsOf(handle)) {
                    for (const auto& failed : *errors) {
                        const auto& failure = failed.failure;
                        // A failure in check A with sub-check B gets the code "A/B"; without a
                        // sub-check it is just "A".
                        const std::string code =
                            failure.subCheckId.empty() ? failure.checkId : failure.checkId + "/" + failure.subCheckId;
                        writeDiagnostic(out, rangeIn(document, block, last), kError, code, failure.message, scratch);
                    }
                }
            });
        }
        out.endArray();
        out.endObject();
        out.endObject();
    }
    // Comes after the walk, when every text still needed has been asked for. It drops all others,
    // so each document needs a DiagnosticTexts of its own.
    texts.sweep();
    return text.str();
}

std::string clearDiagnostics(const std::string& uri) {
    std::ostringstream text;
    {
        JsonStream out(text, /*pretty=*/false);
        writeHeader(out, uri);
        // An empty list replaces what the client shows for this URI.
        out.key("diagnostics");
        out.beginArray();
        out.endArray();
        out.endObject();
        out.endObject();
    }
    return text.str();
}

}  // namespace vkcheck::lsp
