#pragma once

// `vkcheck lsp`: a language server (LSP 3.17 over the base protocol on
// standard input and output) that shows the findings of open model
// documents while they are edited (docs/editors.md). Transport-free like the
// JSON-RPC server: it is handed bytes and gives its messages to a sink.
// Changes are read as they come and checked once no more input is waiting
// (idle), so a burst of changes is checked and published once, for the
// latest version.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Diagnostics.hpp"
#include "Document.hpp"
#include "serve/Framing.hpp"
#include "serve/RequestReader.hpp"
#include "serve/Server.hpp"

namespace vkcheck::serve {
class CheckStartup;
}

namespace vkcheck::lsp {

/// What the command line gives the server beyond the JSON-RPC server's defaults.
struct LspDefaults {
    serve::ServerDefaults server;
    std::string docBaseUrl;  // where the docs folder is published; empty: file URIs into server.docs
};

class LanguageServer {
public:
    using Sink = std::function<void(const std::string& message)>;

    LanguageServer(LspDefaults defaults, Sink sink);
    ~LanguageServer();
    LanguageServer(const LanguageServer&) = delete;
    LanguageServer& operator=(const LanguageServer&) = delete;

    /// Bytes of the framed stream: every complete message is handled, a
    /// request cancelled by a later message of the same bytes is answered as
    /// cancelled. Changed documents wait for idle().
    void handleBytes(std::string_view bytes);
    /// No input is waiting: checks the documents changed since and publishes their diagnostics.
    void idle();

    bool exited() const noexcept { return exited_; }
    int exitCode() const noexcept { return shutdown_ ? 0 : 1; }

    /// An open document, for tests; null when none has that URI.
    const Document* document(const std::string& uri) const;

private:
    void handle(serve::ReadRequest& read, const std::set<std::string>& cancelled);
    Json request(const std::string& method, const Json& params);
    void notification(const std::string& method, const Json& params);

    Json initialize(const Json& params);
    void configure(const Json& settings);
    void open(const Json& json);
    void change(const Json& json);
    void close(const Json& params);
    Json hover(const Json& params);

    Document& documentOf(const Json& json);
    void refresh(Document& document);
    void publish(const Document& document);
    void showError(const std::string& message);
    void send(const Json& message);

    LspDefaults defaults_;
    Sink sink_;
    serve::FrameParser parser_;
    std::unique_ptr<serve::CheckStartup> checks_;  // before the documents: their findings go first
    Json options_ = Json::object();                // initializationOptions, as settings changed them
    RuleLinks links_;
    std::map<std::string, std::unique_ptr<Document>> documents_;
    std::map<std::string, DiagnosticTexts> texts_;  // per open document
    bool initialized_ = false;
    bool shutdown_ = false;
    bool exited_ = false;
};

/// Serves on standard input and output until exit or the end of input; the exit status.
int lspStdio(const LspDefaults& defaults);

}  // namespace vkcheck::lsp
