#include "Diagnostics.hpp"

#include <filesystem>
#include <sstream>
#include <string_view>

#include "JsonStream.hpp"
#include "Uri.hpp"
#include "kxhost/Model.hpp"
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
    const kxhost::LineIndex* index = document.lineIndex();
    const kxhost::SourceSpan span = kxhost::nameSpan(block);
    if (!index || !index->holdsName(span)) return {{1, 1, 1, 1}};
    return {index->locate(span, last)};
}

void writePosition(JsonStream& out, std::uint32_t line, std::uint32_t column) {
    out.beginObject();
    out.key("line");
    out.value(static_cast<std::int64_t>(line) - 1);
    out.key("character");
    out.value(static_cast<std::int64_t>(column) - 1);
    out.endObject();
}

void writeRange(JsonStream& out, const Range& range) {
    out.beginObject();
    out.key("start");
    writePosition(out, range.location.line, range.location.column);
    out.key("end");
    writePosition(out, range.location.endLine, range.location.endColumn);
    out.endObject();
}

/// The description, the status text and the recommended action, one a line.
std::string messageOf(const resultdetail::ResultDetail& result) {
    std::string message;
    for (const std::u16string* text : {&result.description(), &result.statusText(), &result.recAction()}) {
        if (text->empty()) continue;
        if (!message.empty()) message += '\n';
        message += fl::i18n::to_string(*text);
    }
    return message;
}

/// `message`: its JSON text when `written`, else the text itself.
void writeDiagnostic(JsonStream& out, const Range& range, int severity, std::string_view code, const std::string* link,
                     std::string_view message, bool written) {
    out.beginObject();
    out.key("range");
    writeRange(out, range);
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
    if (written)
        out.raw(message);
    else
        out.value(message);
    out.endObject();
}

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

MessageCache::MessageCache() : out_(std::make_unique<JsonStream>(buffer_, /*pretty=*/false)) {}

MessageCache::~MessageCache() = default;

std::string_view MessageCache::text(const resultdetail::ResultDetailPtr& result) {
    const auto [it, fresh] = entries_.try_emplace(result.get());
    Entry& entry = it->second;
    entry.used = true;
    if (fresh) {
        entry.result = result;
        out_->value(messageOf(*result));
        out_->flush();
        entry.text = buffer_.str();
        buffer_.str(std::string());
    }
    return entry.text;
}

void MessageCache::sweep() {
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
    std::string base = docBaseUrl;
    if (!base.empty() && base.back() != '/') base += '/';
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
    const auto found = links_.find(resultId);
    return found == links_.end() ? nullptr : &found->second;
}

std::optional<kxhost::SourceLocation> nameLocation(const Document& document, const VKBlock& block) {
    const kxhost::LineIndex* index = document.lineIndex();
    const kxhost::SourceSpan span = kxhost::nameSpan(block);
    if (!index || !index->holdsName(span)) return std::nullopt;
    return index->locate(span);
}

std::string publishDiagnostics(const Document& document, const RuleLinks& links, MessageCache& messages) {
    std::ostringstream text;
    {
        JsonStream out(text, /*pretty=*/false);
        writeHeader(out, document.uri());
        out.key("version");
        out.value(document.version());
        out.key("diagnostics");
        out.beginArray();
        if (const auto& failure = document.failure()) {
            const Position at = document.text().positionOf(failure->offset);
            const kxhost::SourceLocation place{at.line + 1, at.character + 1, at.line + 1, at.character + 1};
            writeDiagnostic(out, {place}, kError, "parse", nullptr, failure->message, false);
        }
        if (const serve::Workspace* workspace = document.workspace()) {
            kxhost::LineIndex::Anchor last;
            workspace->model().forEachBlock([&](const VKBlock& block) {
                const double handle = block.getHandle();
                if (const auto* findings = workspace->findingsOf(handle)) {
                    for (const serve::Finding& finding : *findings) {
                        const VKBlock* named = kxhost::blockByHandle(finding.result->handle());
                        if (!named || kxhost::modelOf(*named) != &workspace->model()) named = &block;
                        writeDiagnostic(out, rangeIn(document, *named, last), kWarning, finding.result->resultId(),
                                        links.linkOf(finding.result->resultId()), messages.text(finding.result), true);
                    }
                }
                if (const auto* errors = workspace->errorsOf(handle)) {
                    for (const auto& failed : *errors) {
                        const auto& failure = failed.failure;
                        const std::string code =
                            failure.subCheckId.empty() ? failure.checkId : failure.checkId + "/" + failure.subCheckId;
                        writeDiagnostic(out, rangeIn(document, block, last), kError, code, nullptr, failure.message, false);
                    }
                }
            });
        }
        out.endArray();
        out.endObject();
        out.endObject();
    }
    messages.sweep();
    return text.str();
}

std::string clearDiagnostics(const std::string& uri) {
    std::ostringstream text;
    {
        JsonStream out(text, /*pretty=*/false);
        writeHeader(out, uri);
        out.key("diagnostics");
        out.beginArray();
        out.endArray();
        out.endObject();
        out.endObject();
    }
    return text.str();
}

}  // namespace vkcheck::lsp
