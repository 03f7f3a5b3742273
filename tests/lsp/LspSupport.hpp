/*
 * Runs a language server inside the test process and works out, apart from it, the diagnostics it
 * should publish. LspClient frames messages into bytes, hands them to the server and collects what
 * the server's callback delivers during the call. publications() and sortedDiagnostics() bring
 * that into a comparable form, while batchDiagnostics() parses and walks the whole text afresh for
 * the expected side. It reads the registrations of the process-wide CheckManager, so the tests
 * call it after a client has been initialized.
 */
#pragma once

// A language server in the test process with the built bundle and the
// shipped data, driven through its framed stream, and the batch walk its
// diagnostics are held to.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/SourceLocation.hpp"
#include "lsp/LanguageServer.hpp"
#include "serve/Framing.hpp"
#include "text/Text.hpp"

namespace kxtest {

using Json = nlohmann::ordered_json;

// The docs folder is the base of the rule links: a finding's codeDescription points below its
// checks folder.
inline vkcheck::lsp::LspDefaults lspDefaults() {
    vkcheck::lsp::LspDefaults defaults;
    defaults.server = vkcheck::serve::ServerDefaults::shipped(KX_RESOURCES_DIR, KXTEST_PLUGIN);
    defaults.server.docs = KXTEST_DOCS_DIR;
    return defaults;
}

// Not to be copied or moved: the server's callback holds this object's address, so a copy's server
// would go on writing into the first client's list.
class LspClient {
public:
    explicit LspClient(vkcheck::lsp::LspDefaults defaults = lspDefaults())
        : server_(std::move(defaults), [this](const std::string& message) { sent_.push_back(Json::parse(message)); }) {}

    /// Sends the messages in one piece of input, then lets the server go idle; what it sent.
    std::vector<Json> send(const std::vector<Json>& messages, bool idle = true) {
        // Besides dropping old messages, this puts the vector back into a known state, since the
        // return below moved its content out the last time.
        sent_.clear();
        std::string bytes;
        for (const Json& message : messages) bytes += vkcheck::serve::frame(message.dump());
        // All frames arrive in one call, so the server has read every message before it goes idle.
        // The tests of coalesced changes and of a cancelled request depend on that; sent one by
        // one, each change could be published by itself.
        server_.handleBytes(bytes);
        if (idle) server_.idle();
        return std::move(sent_);
    }
    std::vector<Json> send(const Json& message) { return send(std::vector<Json>{message}); }

    // The id is what asks for an answer; the server repeats it there. A note has none, so a
    // problem with it can only be shown to the user.
    static Json request(int id, const std::string& method, Json params) {
        return Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
    }
    static Json note(const std::string& method, Json params) {
        return Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
    }

    // Returns the whole answer, with its id and its result or error, or null if none came. What
    // the server sends on "initialized" is dropped.
    Json initialize(Json options = Json::object()) {
        const auto sent = send(request(1, "initialize", Json{{"capabilities", Json::object()},
                                                             {"initializationOptions", std::move(options)}}));
        EXPECT_EQ(sent.size(), 1u);
        send(note("initialized", Json::object()));
        return sent.empty() ? Json() : sent.front();
    }

    static Json didOpen(const std::string& uri, const std::string& text, int version = 1) {
        return note("textDocument/didOpen",
                    Json{{"textDocument", Json{{"uri", uri}, {"languageId", "json"}, {"version", version}, {"text", text}}}});
    }
    // The changes are an array applied in order: each range counts in the text the change before
    // it left.
    static Json didChange(const std::string& uri, int version, Json changes) {
        return note("textDocument/didChange",
                    Json{{"textDocument", Json{{"uri", uri}, {"version", version}}}, {"contentChanges", std::move(changes)}});
    }

    // For state that is not sent to a client: the document's text, how many blocks were checked
    // again, the exit code.
    vkcheck::lsp::LanguageServer& server() { return server_; }

private:
    vkcheck::lsp::LanguageServer server_;
    std::vector<Json> sent_;
};

/// The publishDiagnostics notifications among `sent`.
inline std::vector<Json> publications(const std::vector<Json>& sent) {
    std::vector<Json> found;
    // Answers have no "method"; the default "" lets them be passed over without an exception.
    for (const Json& message : sent)
        if (message.value("method", "") == "textDocument/publishDiagnostics") found.push_back(message["params"]);
    return found;
}

/// Diagnostics as sorted texts, to compare as sets with repeats.
inline std::vector<std::string> sortedDiagnostics(const Json& diagnostics) {
    std::vector<std::string> texts;
    for (Json diagnostic : diagnostics) {
        // Links are taken from a copy because batchDiagnostics() makes none; erasing a member that
        // is absent does nothing. The members keep their insertion order here, so the texts are
        // equal only if both sides write them in the same order.
        diagnostic.erase("codeDescription");
        texts.push_back(diagnostic.dump());
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Source locations count from 1 and the protocol from 0, so {1, 1, 1, 1} becomes the empty range
// at the very start of the document.
inline Json lspRange(const kxhost::SourceLocation& at) {
    return Json{{"start", Json{{"line", at.line - 1}, {"character", at.column - 1}}},
                {"end", Json{{"line", at.endLine - 1}, {"character", at.endColumn - 1}}}};
}

/// The diagnostics a batch walk of the text gives: every violation on its
/// block's name, every error entry on the name of the block it names.
inline Json batchDiagnostics(const std::string& text) {
    const auto model = kxhost::parseModel(text, "batch");
    const kxhost::LineIndex index(text);
    const kxhost::CheckSession session(edittimecheck::CheckManager::getInstance().registrations(), static_cast<vkcheck::config::CONFIGTYPE>(0));
    const kxhost::WalkResult walk = session.walk(*model);
    auto rangeOf = [&](const VKBlock* block) {
        // Without a block, or with a name the text does not hold, there is no place to point to,
        // and the start of the document stands in.
        if (!block || !index.holdsName(kxhost::nameSpan(*block)))
            return lspRange({1, 1, 1, 1});
        return lspRange(index.locate(kxhost::nameSpan(*block)));
    };
    // An explicit array, so a text without findings gives an empty list and not null.
    Json list = Json::array();
    for (const auto& violation : walk.violations) {
        std::string message;
        for (const auto* part : {&violation.result->description(), &violation.result->statusText(),
                                 &violation.result->recAction()})
            if (!part->empty()) message += (message.empty() ? "" : "\n") + fl::i18n::to_string(*part);
        list.push_back(Json{{"range", rangeOf(violation.block)}, {"severity", 2},
                            {"code", violation.result->resultId()}, {"source", "vkcheck"}, {"message", message}});
    }
    for (const auto& failure : walk.errors) {
        const VKBlock* named = nullptr;
        // An error entry knows its block only by path. The walk over the blocks does not stop
        // early, so the test of named keeps the first match when two blocks share a path; with no
        // match it stays null and the entry goes to the start of the document.
        model->forEachBlock([&](const VKBlock& block) {
            if (!named && block.fullPath() == failure.block) named = &block;
        });
        // A failure in check "A" has the code "A", one in its sub-check "B" the code "A/B".
        list.push_back(Json{{"range", rangeOf(named)}, {"severity", 1},
                            {"code", failure.subCheckId.empty() ? failure.checkId : failure.checkId + "/" + failure.subCheckId},
                            {"source", "vkcheck"}, {"message", failure.message}});
    }
    return list;
}

}  // namespace kxtest
