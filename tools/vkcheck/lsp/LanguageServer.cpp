/*
 * Serves the language server protocol over a byte stream. handleBytes cuts the bytes into messages
 * and hands each to handle, which sends requests on to request and answers them, and sends the
 * others on to notification, which has no reply, so that failures there are shown as a window
 * message. Text changes only mark a document stale; idle, or a hover that needs it sooner,
 * refreshes and publishes it. initialize has to succeed before anything but exit is acted on, and
 * after shutdown only exit is. The documents' findings depend on the bundle that checks_ holds
 * open.
 */
#include "LanguageServer.hpp"

#include <utility>

#include "Hover.hpp"
#include "serve/CheckStartup.hpp"

namespace vkcheck::lsp {

namespace {

constexpr int kRequestCancelled = -32800;
constexpr int kServerNotInitialized = -32002;
constexpr int kTextDocumentSyncIncremental = 2;

using kxframework::JsonKind;
using serve::Params;
using serve::paramsOf;

// A missing member and one of another kind are both refused. failMember must not return, since
// `value` is dereferenced right after it.
Params objectMember(const Params& params, const char* name) {
    const auto value = params.find(name);
    if (!value) params.failMember(name, "expected an object");
    value->expect(JsonKind::object);
    return *value;
}

std::string uriOf(const Params& params) {
    const Params textDocument = objectMember(params, "textDocument");
    std::string uri = serve::optionalText(textDocument, "uri");
    if (uri.empty()) textDocument.failMember("uri", "expected a non-empty text");
    return uri;
}

std::int64_t versionOf(const Params& textDocument) {
    const auto version = textDocument.find("version");
    if (!version) textDocument.failMember("version", "expected an integer");
    return version->integer();
}

/// The members of initializationOptions that need the bundle started again, not only a new configuration.
constexpr const char* kStartMembers[] = {"catalogs", "locale", "root", "plugin"};

}  // namespace

// The later initialisers read defaults_ and not the parameter, which has been moved from by then.
LanguageServer::LanguageServer(LspDefaults defaults, Sink sink)
    : defaults_(std::move(defaults)),
      sink_(std::move(sink)),
      parser_(defaults_.server.maxRequestBytes),
      checks_(std::make_unique<serve::CheckStartup>(defaults_.server)) {}

LanguageServer::~LanguageServer() {
    // Emptied in the body of the destructor, while checks_ and the bundle it keeps loaded are
    // still there.
    texts_.clear();  // the findings hold objects the bundle's code made
    documents_.clear();
}

const Document* LanguageServer::document(const std::string& uri) const {
    const auto found = documents_.find(uri);
    return found == documents_.end() ? nullptr : found->second.get();
}

// Writes compact JSON. Invalid UTF-8, which a name or a message may carry, is replaced; with the
// library's default handler dump() would throw instead.
void LanguageServer::send(const Json& message) { sink_(message.dump(-1, ' ', false, Json::error_handler_t::replace)); }

void LanguageServer::showError(const std::string& message) {
    send(Json{{"jsonrpc", "2.0"},
              {"method", "window/showMessage"},
              {"params", Json{{"type", 1}, {"message", "vkcheck: " + message}}}});
}

// Works in two passes: first every complete frame is read, then the messages are handled in order.
// That lets a cancellation be seen before the request it is meant for, although it stands behind
// it in the stream.
void LanguageServer::handleBytes(std::string_view bytes) {
    parser_.feed(bytes);
    std::vector<serve::ReadRequest> reads;
    for (;;) {
        serve::FrameParser::Frame next = parser_.next();
        if (next.kind == serve::FrameParser::Frame::Kind::None) break;
        // A malformed frame takes its place in the queue like a message, so its error is answered
        // in order with the rest.
        if (next.kind == serve::FrameParser::Frame::Kind::Error) {
            serve::ReadRequest bad;
            bad.code = serve::rpc::kParseError;
            bad.error = "malformed frame: " + next.error;
            reads.push_back(std::move(bad));
        } else {
            reads.push_back(serve::RequestReader::read(next.body));
        }
    }
    // A cancellation that came with the request it cancels is honoured: the request has not run yet.
    std::set<std::string> cancelled;
    for (const serve::ReadRequest& read : reads) {
        if (read.error.empty() && read.method == "$/cancelRequest" && read.message.contains("params") &&
            read.message["params"].is_object() && read.message["params"].contains("id"))
            cancelled.insert(read.message["params"]["id"].dump());
    }
    for (serve::ReadRequest& read : reads) {
        handle(read, cancelled);
        serve::releaseTree(read.message);
        // Whatever came after exit is dropped.
        if (exited_) return;
    }
}

// Sorts one message by what it holds: an unreadable one, a response, a notification or a request.
// Only a message with an "id" member may be answered, apart from those that cannot be read or are
// no object.
void LanguageServer::handle(serve::ReadRequest& read, const std::set<std::string>& cancelled) {
    auto answerError = [&](const Json& id, int code, const std::string& message) {
        send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}});
    };
    if (!read.error.empty()) {
        // After a parse error no ID can be relied on, so the answer carries null, as JSON-RPC
        // demands.
        answerError(read.code == serve::rpc::kParseError ? Json(nullptr) : read.id, read.code, read.error);
        return;
    }
    Json& message = read.message;
    if (!message.is_object()) {
        answerError(nullptr, serve::rpc::kInvalidRequest, "a message is a JSON object");
        return;
    }
    const auto idIt = message.find("id");
    // The presence of the member decides, so an ID of null still makes a request.
    const bool isRequest = idIt != message.end();
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) {
        // A response to a request of ours (none is sent), or garbage.
        if (isRequest && !message.contains("result") && !message.contains("error"))
            answerError(*idIt, serve::rpc::kInvalidRequest, "method: expected a text");
        return;
    }
    const std::string method = methodIt->get<std::string>();
    // A missing member yields null here, which differs from "2.0" and is refused in the same way.
    if (message.value("jsonrpc", Json()) != "2.0") {
        if (isRequest) answerError(*idIt, serve::rpc::kInvalidRequest, method + ": jsonrpc: expected \"2.0\"");
        return;
    }
    Json params = Json::object();
    // The params are moved out to spare a copy. idIt stays valid, because only the value of
    // another member changes. Missing or null params become an empty object, so the methods need
    // not tell the cases apart.
    if (const auto it = message.find("params"); it != message.end() && !it->is_null()) params = std::move(*it);  // a whole text, maybe
    const serve::TreeRelease releaseParams(params);

    if (!isRequest) {
        try {
            notification(method, params);
        } catch (const std::exception& error) {
            showError(method + ": " + error.what());
        }
        return;
    }
    const Json& id = *idIt;
    // Checked before the method runs, so a cancelled request has no effect. Requests run to their
    // end one by one, and a cancellation that arrives in a later batch of bytes finds its request
    // answered.
    if (cancelled.count(id.dump())) {
        answerError(id, kRequestCancelled, method + ": cancelled");
        return;
    }
    try {
        if (!params.is_object() && !params.is_array())
            throw serve::RpcError(serve::rpc::kInvalidParams, "params: expected an object");
        // request() runs while the message is being built, so when it throws nothing has been sent
        // and the client gets just the error from the handlers below.
        send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", request(method, params)}});
    } catch (const serve::RpcError& error) {
        answerError(id, error.code, method + ": " + error.what());
    } catch (const std::exception& error) {
        answerError(id, serve::rpc::kInternalError, method + ": " + error.what());
    }
}

// Lets a method through by the server's state: initialize once, then the others until shutdown.
// The checks stand in this order so that a request sent too early gets the protocol's own error
// code and not "no such method".
Json LanguageServer::request(const std::string& method, const Json& params) {
    if (method == "initialize") {
        if (initialized_) throw serve::RpcError(serve::rpc::kInvalidRequest, "the server is initialized already");
        return initialize(params);
    }
    if (!initialized_) throw serve::RpcError(kServerNotInitialized, "the server is not initialized yet");
    if (shutdown_) throw serve::RpcError(serve::rpc::kInvalidRequest, "the server is shutting down; only exit is accepted");
    if (method == "shutdown") {
        shutdown_ = true;
        return nullptr;
    }
    if (method == "textDocument/hover") return hover(params);
    throw serve::RpcError(serve::rpc::kMethodNotFound, "no such method");
}

void LanguageServer::notification(const std::string& method, const Json& params) {
    // Handled ahead of the state check below, because exit must work before initialize and after
    // shutdown too.
    if (method == "exit") {
        exited_ = true;
        return;
    }
    // Dropped without a word, since a notification cannot be answered.
    if (!initialized_ || shutdown_) return;
    if (method == "textDocument/didOpen") return open(params);
    if (method == "textDocument/didChange") return change(params);
    if (method == "textDocument/didClose") return close(params);
    if (method == "textDocument/didSave") {
        const auto text = params.find("text");
        // The text comes along only if the client includes it, which initialize does not ask for.
        // When it does, it replaces the held text whole; the version stays, as a save brings none.
        if (text != params.end() && text->is_string()) {
            Document& document = documentOf(params);
            document.text() = TextDocument(text->get<std::string>());
            document.changed(document.version());
        }
        return;
    }
    if (method == "workspace/didChangeConfiguration") {
        const auto settings = params.find("settings");
        if (settings == params.end() || !settings->is_object()) return;
        const auto own = settings->find("vkcheck");
        // Settings are taken from a "vkcheck" section or, without one, from the top level:
        // {"vkcheck":{"locale":"de"}} and {"locale":"de"} have the same effect.
        return configure(own != settings->end() && own->is_object() ? *own : *settings);
    }
    // initialized, $/cancelRequest (honoured as the bytes are read), $/setTrace and the rest: nothing to do.
}

Json LanguageServer::initialize(const Json& params) {
    if (const auto given = paramsOf(params).find("initializationOptions"); given && !given->isNull())
        options_ = given->expect(JsonKind::object).json();
    // May throw, and the server then stays uninitialized, so the client can send initialize again.
    checks_->start(paramsOf(options_));
    // With empty settings configure neither restarts nor reconfigures anything; it only builds the
    // links, for which the environment has to be open.
    configure(Json::object());  // the rule links
    initialized_ = true;
    return Json{{"capabilities",
                 Json{{"textDocumentSync", Json{{"openClose", true},
                                                {"change", kTextDocumentSyncIncremental},
                                                {"save", Json{{"includeText", false}}}}},
                      {"hoverProvider", true}}},
                {"serverInfo", Json{{"name", "vkcheck"}}}};
}

// Lays the given settings over options_ and brings checks, links and findings in line with them.
// Members are replaced one by one and those not named keep their value; a member that is itself an
// object is replaced whole. A member of kStartMembers restarts the bundle, while any other just
// loads the configuration into a new session.
void LanguageServer::configure(const Json& settings) {
    bool restart = false;
    Json before = options_;  // put back when the settings cannot be used
    for (const auto& [name, value] : settings.items()) {
        options_[name] = value;
        for (const char* member : kStartMembers) restart = restart || name == member;
    }
    // Declared outside the try block so that the old session lives until the end of the function:
    // the documents still hold findings made over it until recheckAll has gone through them.
    std::unique_ptr<kxhost::CheckSession> replaced;  // dropped once the documents are checked anew
    if (!settings.empty()) {
        try {
            if (restart)
                checks_->start(paramsOf(options_));
            else
                replaced = checks_->reconfigure(paramsOf(options_));
        } catch (const serve::RpcError& error) {
            // Put back before the error is shown and before the second start, which has to see the
            // former settings.
            options_ = std::move(before);
            showError(std::string("workspace/didChangeConfiguration: ") + error.what());
            // A restart closes what was open before it fails: open the settings held before again.
            if (restart && !checks_->started()) {
                try {
                    checks_->start(paramsOf(options_));
                } catch (const serve::RpcError& again) {
                    showError(std::string("workspace/didChangeConfiguration: ") + again.what());
                }
            }
            return;
        }
    }
    const std::string docBase = serve::optionalText(paramsOf(options_), "docBaseUrl");
    // Must happen along with the reset, or publications would go on using texts with the old
    // links.
    texts_.clear();  // they hold the links
    links_.reset(checks_->environment().rules(), defaults_.server.docs,
                 docBase.empty() ? defaults_.docBaseUrl : docBase);
    if (settings.empty()) return;
    for (auto& [uri, document] : documents_) {
        // A stale document would be checked twice if it were handled here as well.
        if (document->stale()) continue;  // checked with the new checks at idle
        document->recheckAll(checks_->checking());
        publish(*document);
    }
}

// Finds the open document that the params name, or refuses them. The reference is good until the
// document is closed or opened anew.
Document& LanguageServer::documentOf(const Json& json) {
    const Params params = paramsOf(json);
    const std::string uri = uriOf(params);
    const auto found = documents_.find(uri);
    if (found == documents_.end()) objectMember(params, "textDocument").failMember("uri", "no open document " + uri);
    return *found->second;
}

void LanguageServer::open(const Json& json) {
    const Params params = paramsOf(json);
    const Params textDocument = objectMember(params, "textDocument");
    const std::string uri = uriOf(params);
    const std::string text = serve::optionalText(textDocument, "text");
    // Since C++17 the right side of the assignment is evaluated first, so a missing version throws
    // before documents_[uri] can leave an empty entry behind. A URI that is already open gets a
    // new document, which starts out stale and is checked at idle.
    documents_[uri] = std::make_unique<Document>(uri, versionOf(textDocument), text);
}

void LanguageServer::change(const Json& json) {
    const Params params = paramsOf(json);
    Document& document = documentOf(json);
    const auto changes = params.find("contentChanges");
    if (!changes) params.failMember("contentChanges", "missing");
    try {
        // A ChangeError is turned into an RpcError that names the document; handle then shows it
        // to the user, because didChange has no answer.
        document.text().apply(changes->json());
    } catch (const ChangeError& error) {
        throw serve::RpcError(serve::rpc::kInvalidParams, document.uri() + ": " + error.what() +
                                                              "; the change is not applied");
    }
    // Only marks the document, so a burst of keystrokes costs one check and not one per change.
    document.changed(versionOf(objectMember(params, "textDocument")));
}

void LanguageServer::close(const Json& params) {
    const std::string uri = uriOf(paramsOf(params));
    // The kept texts go along with the document, for they hold on to its results.
    texts_.erase(uri);
    // The client is told only if the document was open; closing an unknown URI does nothing.
    if (documents_.erase(uri)) sink_(clearDiagnostics(uri));
}

Json LanguageServer::hover(const Json& params) {
    Document& document = documentOf(params);
    // The client's position refers to its latest text, so pending changes are read before it is
    // looked up.
    if (document.stale()) refresh(document);
    Position position;
    try {
        position = positionAt(ChangeValue(params, ChangeFailure()), "position");
    } catch (const ChangeError& error) {
        throw serve::RpcError(serve::rpc::kInvalidParams, error.what());
    }
    return hoverAt(document, position, links_);
}

void LanguageServer::refresh(Document& document) {
    // Without a running bundle the document stays stale and is tried again on the next call.
    if (!checks_->started()) return;
    try {
        document.refresh(checks_->checking());
    } catch (const std::exception& error) {
        // Out of memory, say: the document keeps what it had, and the client hears of it.
        showError(document.uri() + ": " + error.what());
    }
    // Published after a failure too: a text that cannot be read is reported together with the
    // findings still held.
    publish(document);
}

void LanguageServer::publish(const Document& document) {
    // The first publication of a document creates its store of texts, which close and configure
    // remove again.
    sink_(publishDiagnostics(document, links_, texts_[document.uri()]));
}

void LanguageServer::idle() {
    for (auto& [uri, document] : documents_)
        if (document->stale()) refresh(*document);
}

int lspStdio(const LspDefaults& defaults) {
    serve::StdioChannel channel;
    LanguageServer server(defaults, [&](const std::string& message) { channel.send(message); });
    // Changes that came faster than they are checked are read first, then checked once.
    channel.run([&](std::string_view bytes) { server.handleBytes(bytes); }, [&] { return server.exited(); },
                [&] { server.idle(); });
    // If the channel ends without an exit notification, the result is 1.
    return server.exited() ? server.exitCode() : 1;
}

}  // namespace vkcheck::lsp
