/*
 * Turns framed bytes into JSON-RPC requests and runs each against the open models. Bytes go
 * through the frame parser to handleMessage, which guards against running out of memory, then to
 * handleRequest, which checks the envelope, and to dispatch, which picks a handler from a table.
 * Handlers return a result or throw; handleRequest alone turns either into an answer, or into
 * silence for a notification. Changes to findings gather in pending_ while a handler runs and go
 * out as notifications after its answer. The state shared between requests is the map of
 * workspaces, the checks they are run with, and the initialized, shutdown and exit flags.
 */
#include "Server.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>
#include <sstream>
#include <utility>

#include "FreeMemory.hpp"
#include "RequestReader.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/ModelBatch.hpp"
#include "kxhost/ModelWriter.hpp"
#include "report/Rules.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::serve {

namespace {

using kxframework::JsonKind;

// The result of member is dropped: it is called so that a missing member fails as missing.
// optionalText alone gives an empty text for missing, null and "" alike, and the last two get the
// message below.
std::string requiredText(const Params& params, const char* name) {
    params.member(name);
    std::string value = optionalText(params, name);
    if (value.empty()) params.failMember(name, "expected a non-empty text");
    return value;
}

// Missing and null both mean the default; a value that is there goes through flag().
bool optionalFlag(const Params& params, const char* name, bool otherwise) {
    const auto value = params.find(name);
    if (!value || value->isNull()) return otherwise;
    return value->flag();
}

// Starts from an explicit array, so that no rules give [] and not null.
Json rulesJson(const std::vector<Rule>& rules) {
    Json list = Json::array();
    for (const Rule& rule : rules) {
        list.push_back(Json{{"resultId", rule.resultId},
                            {"checkId", rule.checkId},
                            {"guideline", rule.guideline},
                            {"subCheckId", rule.subCheckId},
                            {"shortDescription", rule.shortDescription},
                            {"driven", rule.driven}});
    }
    return list;
}

}  // namespace

// parser_ reads the limit from the member defaults_, since the parameter has been moved from by
// then. This relies on defaults_ being declared before parser_ and checks_, which both start from
// it.
Server::Server(ServerDefaults defaults, Sink sink)
    : defaults_(std::move(defaults)), sink_(std::move(sink)), parser_(defaults_.maxRequestBytes) {}

Server::~Server() {
    // The objects the bundle's code made go before the bundle does.
    models_.clear();
}

// Null for an ID that is not open. The pointer holds until the model is closed or the server ends.
const Workspace* Server::workspace(const std::string& id) const {
    const auto it = models_.find(id);
    return it == models_.end() ? nullptr : it->second.get();
}

void Server::send(const Json& message) {
    // One line without indentation. Bytes that are not valid UTF-8, which a name or an error text
    // may carry, become replacement characters; the default handler would throw here and the
    // answer would be lost.
    sink_(message.dump(-1, ' ', false, Json::error_handler_t::replace));
    // Cleared only after the sink has returned: if dump runs out of memory, the answer is still
    // due and handleMessage sends a short one instead. An answer with a null id has the member too
    // and counts.
    if (message.contains("id")) unanswered_.due = false;
}

void Server::sendError(const Json& id, int code, const std::string& message) {
    send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}});
}

// One call may complete several frames or none, so frames are taken until the parser has no more.
// A malformed frame is answered with a null id, as no request could be read from it, and the loop
// goes on with the next.
void Server::handleBytes(std::string_view bytes) {
    parser_.feed(bytes);
    for (;;) {
        FrameParser::Frame next = parser_.next();
        if (next.kind == FrameParser::Frame::Kind::None) return;
        if (next.kind == FrameParser::Frame::Kind::Error) {
            sendError(nullptr, rpc::kParseError, "malformed frame: " + next.error);
        } else {
            handleMessage(next.body);
            // The limit is 1 MiB, and a body of exactly that size counts as large.
            if (next.body.size() >= kLargeBody) returnFreeMemory();
        }
        // Frames that follow exit in the same bytes are left unhandled.
        if (exited_) return;
    }
}

// Starts each message as unanswered with a null id and no method; handleRequest fills these in
// once they are known, so that running out of memory at any point gives the best answer possible
// by then. Only bad_alloc is caught here.
void Server::handleMessage(std::string_view body) {
    unanswered_ = Unanswered{};
    try {
        handleRequest(body);
    } catch (const std::bad_alloc&) {
        // Whatever ran out, the models held are as the request found them or as it left them.
        pending_.clear();
        // Comes before the answer is built, because the answer has to allocate as well.
        returnFreeMemory();
        if (!unanswered_.due) return;  // a notification, or answered before memory ran out
        // The method is empty when memory ran out before it was read. With it, the text is for
        // example "model/open: out of memory; the server goes on".
        const std::string prefix = unanswered_.method.empty() ? std::string() : unanswered_.method + ": ";
        try {
            sendError(unanswered_.id, rpc::kInternalError, prefix + "out of memory; the server goes on");
        } catch (const std::bad_alloc&) {
            // Not even the answer fits: the client will see no answer to this request only.
        }
    }
}

// Checks the envelope step by step: body, kind, id, version, method, params. The order matters, as
// each failure is answered with what the earlier steps found: a null id until the id has been
// checked, the real one after that, and nothing once the message is known to be a notification.
void Server::handleRequest(std::string_view body) {
    ReadRequest read = RequestReader::read(body);
    // Declared after the tree it empties, so it runs first on every way out and leaves the tree's
    // own destructor little to do.
    const TreeRelease releaseMessage(read.message);
    if (!read.error.empty()) {
        // After a parse error nothing read from the body is used: the id is null and no method is
        // named. For the other refusals the reader may have found both, and a client can match the
        // answer to its request.
        const bool named = read.code != rpc::kParseError;
        const std::string prefix = named && !read.method.empty() ? read.method + ": " : std::string();
        sendError(named ? read.id : Json(nullptr), read.code, prefix + read.error);
        return;
    }
    Json& message = read.message;
    // An array is also not an object; testing it first gives a batch its own message.
    if (message.is_array()) {
        sendError(nullptr, rpc::kInvalidRequest, "batches are not supported: send one request per frame");
        return;
    }
    if (!message.is_object()) {
        sendError(nullptr, rpc::kInvalidRequest, "a request is a JSON object");
        return;
    }
    const auto idIt = message.find("id");
    // Only a message without the member "id" is a notification. An "id" of null is still a request
    // and is answered with a null id.
    const bool notification = idIt == message.end();
    // Integers, signed or unsigned, pass; a fraction such as 1.5 is refused.
    if (!notification && !idIt->is_null() && !idIt->is_string() && !idIt->is_number_integer()) {
        sendError(nullptr, rpc::kInvalidRequest, "id: expected a number or a text");
        return;
    }
    const Json id = notification ? Json(nullptr) : *idIt;
    const auto version = message.find("jsonrpc");
    if (version == message.end() || *version != "2.0") {
        // From here on a fault in a notification is dropped without a word, since JSON-RPC allows
        // no answer to one.
        if (!notification) sendError(id, rpc::kInvalidRequest, "jsonrpc: expected \"2.0\"");
        return;
    }
    const auto methodIt = message.find("method");
    if (methodIt == message.end() || !methodIt->is_string()) {
        if (!notification) sendError(id, rpc::kInvalidRequest, "method: expected a text");
        return;
    }
    const std::string method = methodIt->get<std::string>();
    unanswered_ = Unanswered{id, method, !notification};  // from here an answer is due to a request only
    Json params = Json::object();
    // The params are moved out of the message below, so releaseMessage no longer reaches them and
    // they need a release of their own.
    const TreeRelease releaseParams(params);
    if (const auto it = message.find("params"); it != message.end() && !it->is_null()) {
        if (!it->is_object()) {
            if (!notification) sendError(id, rpc::kInvalidParams, method + ": params: expected an object");
            return;
        }
        // Moved and not copied: an inline model can be most of the body, and a copy would hold it
        // twice.
        params = std::move(*it);
    }

    // Only notifications are dropped here. A request whose method starts with "$/" goes on to
    // dispatch and is told there is no such method.
    if (notification && method.rfind("$/", 0) == 0) return;  // cancellation and the like: nothing to do

    try {
        // A notification is dispatched as well and takes effect; just its result is thrown away.
        Json answer{{"jsonrpc", "2.0"}, {"id", id}, {"result", dispatch(method, params)}};
        const TreeRelease releaseAnswer(answer);  // the findings of a large model make a large tree
        if (!notification) send(answer);
    } catch (const std::bad_alloc&) {
        // This clause has to stand before the one for std::exception, from which bad_alloc
        // derives; otherwise it would be answered there, without the cleaning up in handleMessage.
        // RpcError comes before std::exception for the same reason, to keep its code.
        throw;  // answered by handleMessage
    } catch (const RpcError& error) {
        if (!notification) sendError(id, error.code, method + ": " + error.what());
    } catch (const std::exception& error) {
        if (!notification) sendError(id, rpc::kInternalError, method + ": " + error.what());
    }
    // A pending change goes out after the answer to the request that made it.
    for (auto& [workspace, change] : pending_) notifyChange(*workspace, change);
    // The entries point into models_. They must be gone before the next message, which may close
    // one of those models.
    pending_.clear();
}

// The last column says whether initialize must have come first. shutdown and exit do without it,
// so a client can end a server it never initialized. What is refused after shutdown is decided in
// dispatch, not by this column.
const Server::Method Server::kMethods[] = {
    {"initialize", &Server::initialize, false},
    {"model/open", &Server::openModel, true},
    {"model/edit", &Server::editModel, true},
    {"model/findings", &Server::modelFindings, true},
    {"model/blocks", &Server::modelBlocks, true},
    {"model/save", &Server::saveModel, true},
    {"model/close", &Server::closeModel, true},
    {"configuration/set", &Server::setConfiguration, true},
    {"shutdown", &Server::shutdownServer, false},
    {"exit", &Server::exitServer, false},
};

std::vector<std::string> Server::methods() {
    std::vector<std::string> names;
    for (const Method& method : kMethods) names.emplace_back(method.name);
    return names;
}

// The order of the checks sets the answer: an unknown method is told as such in every state, and
// after shutdown that refusal wins over the one for a missing initialize.
Json Server::dispatch(const std::string& method, const Json& params) {
    const auto found = std::find_if(std::begin(kMethods), std::end(kMethods),
                                    [&](const Method& known) { return known.name == method; });
    if (found == std::end(kMethods)) throw RpcError(rpc::kMethodNotFound, "no such method");
    // After shutdown nothing starts again, initialize and shutdown included.
    if (shutdown_ && found->handle != &Server::exitServer)
        throw RpcError(rpc::kInvalidRequest, "the server is shutting down; only exit is accepted");
    if (found->needsInitialize && !initialized_)
        throw RpcError(rpc::kNotInitialized, "the server is not initialized yet");
    return (this->*found->handle)(paramsOf(params));
}

// Sets the flag only: the open models stay until the server is destroyed. The flag also makes the
// exit code 0.
Json Server::shutdownServer(const Params&) {
    shutdown_ = true;
    return nullptr;
}

// The flag is looked at after the message has been handled, so an exit sent as a request still
// gets its answer.
Json Server::exitServer(const Params&) {
    exited_ = true;
    return nullptr;
}

// Refuses just the members given as text, which would name a file. An inline object under the same
// name, such as a configuration, passes, and so does a missing or null member.
void Server::requireFileAccess(const Params& params, std::initializer_list<const char*> members) const {
    if (defaults_.fileAccess) return;
    for (const char* name : members) {
        const auto value = params.find(name);
        if (value && value->is(JsonKind::text)) value->fail("this server reads and writes no files named in requests");
    }
}

Json Server::initialize(const Params& params) {
    if (initialized_) throw RpcError(rpc::kInvalidRequest, "the server is initialized already");
    // Has to come before start, which is handed the same params.
    requireFileAccess(params, {"catalogs", "root", "plugin", "configuration"});
    checks_.start(params);
    // Set only once start has returned: when it throws, the server stays uninitialized and another
    // initialize is accepted.
    initialized_ = true;

    const CheckEnvironment& environment = checks_.environment();
    const kxhost::CheckSession& session = environment.session();
    Json checks = Json::array();
    for (const auto& registration : environment.registrations()) {
        Json subChecks = Json::array();
        // A leaf belongs to the check it was registered through. The leaf that is the registered
        // check itself is left out, so a check without sub-checks is listed with an empty array.
        for (const auto& leaf : session.leaves())
            if (leaf.registered == registration.check && leaf.check != registration.check)
                subChecks.push_back(leaf.check->subCheckId);
        checks.push_back(Json{{"checkId", registration.check->getCheckId()}, {"subChecks", std::move(subChecks)}});
    }
    Json setupErrors = Json::array();
    for (const auto& failure : session.setupErrors()) setupErrors.push_back(failureJson(failure));
    return Json{{"serverInfo", Json{{"name", "vkcheck"}}},
                {"checks", std::move(checks)},
                {"rules", rulesJson(environment.rules())},
                {"setupErrors", std::move(setupErrors)}};
}

// Finds the workspace a request names, or throws: a missing "model" is an invalid-params failure,
// while an ID that is not open has the code kUnknownModel. The reference holds until that model is
// erased from models_.
Workspace& Server::workspaceOf(const Params& params) {
    constexpr const char* kModelId = "a model ID (a text)";
    const auto model = params.find("model");
    if (!model) params.failMember("model", std::string("expected ") + kModelId);
    const auto found = models_.find(model->text(kModelId));
    // dump keeps the quotes, as in: no open model has the ID "m7".
    if (found == models_.end()) throw RpcError(rpc::kUnknownModel, "no open model has the ID " + model->json().dump());
    return *found->second;
}

// Takes the model from an inline "model" (an object or its JSON text) or else from "file". An
// inline model wins when both are given, and a null one counts as not given. The workspace enters
// models_ only after it has been checked, so a failure before that leaves no model behind.
Json Server::openModel(const Params& params) {
    requireFileAccess(params, {"file"});
    std::unique_ptr<kxhost::Model> model;
    std::string file;
    const auto inlineModel = params.find("model");
    try {
        if (inlineModel && !inlineModel->isNull()) {
            // parseModel takes text, so an object is written back to JSON first.
            if (inlineModel->is(JsonKind::object))
                model = kxhost::parseModel(inlineModel->json().dump(), "the inline model");
            else
                model = kxhost::parseModel(inlineModel->text("a model object or its JSON text"), "the inline model");
        } else {
            file = optionalText(params, "file");
            if (file.empty()) params.fail("give a model \"file\" or an inline \"model\"");
            kxhost::LoadedModel loaded = std::move(kxhost::loadModelFiles({file}, defaults_.jobs).front());
            // The loader words every failure; running out of memory is still answered as such.
            if (loaded.error == std::bad_alloc().what()) throw std::bad_alloc();
            // The loader reports a failure in its result and does not throw it, so a missing model
            // has to be looked for here.
            if (!loaded.model) params.fail(loaded.error);
            model = std::move(loaded.model);
        }
    } catch (const kxhost::HostError& error) {
        // Told at the params themselves, so the message stands without a place in front.
        params.fail(error.what());
    }
    // Read before an ID is taken: a "findings" of the wrong kind uses up no number and runs no
    // check.
    const bool withFindings = optionalFlag(params, "findings", true);
    // IDs run m1, m2, m3 and so on. The counter never goes back, so the ID of a closed model is
    // not given to another one.
    const std::string id = "m" + std::to_string(nextModel_++);
    auto workspace = std::make_unique<Workspace>(id, std::move(model), file);
    workspace->checkOpened(checks_.checking(), defaults_.jobs);
    // The pointer is moved into the map next, but the workspace itself stays where it is and the
    // reference remains good.
    Workspace& opened = *workspace;
    models_.emplace(id, std::move(workspace));
    Json answer{{"model", id}, {"name", opened.model().name()}, {"blocks", opened.model().blockCount()},
                {"findingCount", opened.findingCount()}};
    if (withFindings) {
        Json all = opened.findings(nullptr);
        answer["findings"] = std::move(all["findings"]);
        answer["errors"] = std::move(all["errors"]);
    }
    return answer;
}

// Answers with the result of the edits and the mere counts of findings that came and went; the
// findings themselves follow in the notification made from pending_.
Json Server::editModel(const Params& params) {
    Workspace& workspace = workspaceOf(params);
    Json results;
    FindingsChange change = workspace.edit(params.member("edits"), checks_.checking(), results);
    Json answer{{"results", std::move(results)},
                {"added", change.added.size()},
                {"removed", change.removed.size()},
                {"rechecked", change.rechecked}};
    // Must come after the answer is built: the move empties the lists whose sizes it reports.
    pending_.emplace_back(&workspace, std::move(change));
    return answer;
}

namespace {

/// Compact texts of single values, through one stream kept for the notification.
class ValueText {
public:
    template <class Write>
    std::string operator()(Write&& write) {
        // The flush brings what the stream still holds into the buffer before its text is taken;
        // emptying the buffer afterwards keeps this value out of the next one's text.
        write(out_);
        out_.flush();
        std::string text = buffer_.str();
        buffer_.str(std::string());
        return text;
    }

private:
    std::ostringstream buffer_;
    // Writes into buffer_, which therefore has to be declared first and so outlives it.
    JsonStream out_{buffer_, /*pretty=*/false};
};

/// A moved finding's text under its old ID and block path (`block`: its JSON
/// text), made from its text under the new ones; empty when the text is not
/// the form writeFinding gives. Neither `,"block":` nor `,"handle":` can
/// stand inside a string of it: a quote there is escaped.
std::string relabel(std::string_view text, std::uint64_t id, std::string_view block) {
    // With ID 4 and block "B/X", the text {"id":7,"n":1,"block":"A/X","handle":3} becomes
    // {"id":4,"n":1,"block":"B/X","handle":3}. Everything between the two keys is replaced, so the
    // handle must follow the block directly.
    constexpr std::string_view kId = "{\"id\":", kBlock = ",\"block\":", kHandle = ",\"handle\":";
    if (text.substr(0, kId.size()) != kId) return {};
    const std::size_t idEnd = text.find(',');
    // The search starts at the comma itself, so a block right after the ID is found. Without a
    // comma idEnd is npos, nothing is found and the answer is empty.
    const std::size_t blockKey = text.find(kBlock, idEnd);
    if (blockKey == std::string_view::npos) return {};
    const std::size_t blockAt = blockKey + kBlock.size();
    const std::size_t handleAt = text.find(kHandle, blockAt);
    if (handleAt == std::string_view::npos) return {};
    std::string out;
    // The 24 covers the new ID, which has at most 20 digits, so the appends below need no second
    // allocation.
    out.reserve(text.size() + block.size() + 24);
    out.append(kId).append(std::to_string(id)).append(text.substr(idEnd, blockAt - idEnd)).append(block).append(text.substr(handleAt));
    return out;
}

}  // namespace

void Server::notifyChange(const Workspace& workspace, FindingsChange& change) {
    // Streamed: a rename of a large subsystem notifies every finding below it
    // twice, and those that only moved differ in their ID and path alone.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Turns the pairs (index in removed, index in added) around for lookup by either index. With
    // moved[0] = (3, 5), movedOfRemoved[3] and movedOfAdded[5] are both 0; kNone marks a finding
    // that did not move.
    std::vector<std::size_t> movedOfAdded(change.added.size(), kNone), movedOfRemoved(change.removed.size(), kNone);
    for (std::size_t k = 0; k < change.moved.size(); ++k) {
        movedOfRemoved[change.moved[k].first] = k;
        movedOfAdded[change.moved[k].second] = k;
    }
    // Filled while the added findings are written and read while the removed ones are. The "added"
    // list therefore has to be written first.
    std::vector<std::string> movedText(change.moved.size());
    ValueText valueText;

    std::ostringstream text;
    {
        // Lives in a block of its own, so that the stream is finished before the text is handed to
        // the sink.
        JsonStream out(text, /*pretty=*/false);
        out.beginObject();
        out.key("jsonrpc");
        out.value("2.0");
        out.key("method");
        out.value("model/findingsChanged");
        out.key("params");
        out.beginObject();
        out.key("model");
        out.value(workspace.id());
        out.key("added");
        out.beginArray();
        for (std::size_t i = 0; i < change.added.size(); ++i) {
            const Finding& finding = change.added[i];
            const std::size_t k = movedOfAdded[i];
            if (k == kNone) {
                writeFinding(out, finding);
                continue;
            }
            movedText[k] = valueText([&](JsonStream& to) { writeFinding(to, finding); });
            out.raw(movedText[k]);
        }
        out.endArray();
        out.key("removed");
        out.beginArray();
        for (std::size_t i = 0; i < change.removed.size(); ++i) {
            const Finding& finding = change.removed[i];
            const std::size_t k = movedOfRemoved[i];
            std::string relabelled;
            if (k != kNone) {
                // Written as a JSON value, with quotes and escapes, because relabel pastes it in
                // as it is. A finding without a block has null there.
                const std::string block =
                    finding.block ? valueText([&](JsonStream& to) { to.value(*finding.block); }) : std::string("null");
                relabelled = relabel(movedText[k], finding.id, block);
            }
            // Empty for a finding that did not move and for a text relabel could not take apart.
            // Both are written in full, so the shortcut saves work but is never relied on.
            if (relabelled.empty())
                writeFinding(out, finding);
            else
                out.raw(relabelled);
        }
        out.endArray();
        out.endObject();
        out.endObject();
    }
    // Goes straight to the sink: the text is ready, and a notification settles no answer, so
    // unanswered_ is left alone.
    sink_(text.str());
}

Json Server::modelFindings(const Params& params) {
    Workspace& workspace = workspaceOf(params);
    const auto block = params.find("block");
    // No block means the findings of the whole model.
    if (!block || block->isNull()) return workspace.findings(nullptr);
    return workspace.findings(&workspace.resolve(*block));
}

Json Server::modelBlocks(const Params& params) {
    Workspace& workspace = workspaceOf(params);
    std::size_t depth = 1;
    // One level unless asked otherwise; a larger depth than the editor's limit is cut to it and
    // not refused.
    if (const auto levels = params.find("depth"); levels && !levels->isNull())
        depth = std::min<std::size_t>(levels->count(), kxhost::ModelEditor::kMaxDepth);
    const auto block = params.find("block");
    const VKBlock* subtree = !block || block->isNull() ? nullptr : &workspace.resolve(*block);
    return Json{{"blocks", workspace.blocks(subtree, depth)}};
}

Json Server::saveModel(const Params& params) {
    Workspace& workspace = workspaceOf(params);
    requireFileAccess(params, {"file"});
    // The loop below lets a file pass when this model was read from it, even if another open model
    // was too.
    const std::string file = requiredText(params, "file");
    // Saving back to its own file is the normal case; over another open model's, it would lose that one.
    for (const auto& [id, other] : models_)
        if (other->readFrom(file) && !workspace.readFrom(file))
            throw RpcError(rpc::kRequestFailed, file + ": is the file open model " + id + " was read from (" +
                                                    other->file() + "); it is not replaced");
    try {
        kxhost::saveModelFile(workspace.model(), file);
    } catch (const kxhost::HostError& error) {
        // The params were in order and the saving failed, hence not an invalid-params answer.
        throw RpcError(rpc::kRequestFailed, error.what());
    }
    return Json{{"file", file}, {"blocks", workspace.model().blockCount()}};
}

Json Server::closeModel(const Params& params) {
    Workspace& workspace = workspaceOf(params);
    // Destroys the workspace, so the reference must not be used after this. No pending change
    // points to it, as the list was emptied after the previous message.
    models_.erase(workspace.id());
    return nullptr;
}

Json Server::setConfiguration(const Params& params) {
    // At least one of the two has to be there; this is tested before anything is changed.
    if (!params.find("configuration") && !params.find("configurationType"))
        params.fail("give a \"configuration\" (a file or an inline configuration) or a \"configurationType\"");
    requireFileAccess(params, {"configuration"});
    // Dropped once nothing made over it is left.
    const std::unique_ptr<kxhost::CheckSession> replaced = checks_.reconfigure(params);
    Json models = Json::array();
    for (auto& [id, workspace] : models_) {
        // Every open model is checked again with the new configuration, and each gets its own
        // entry in the answer and its own notification, also when nothing changed.
        FindingsChange change = workspace->checkAll(checks_.checking());
        models.push_back(Json{{"model", id}, {"added", change.added.size()}, {"removed", change.removed.size()}});
        pending_.emplace_back(workspace.get(), std::move(change));
    }
    Json setupErrors = Json::array();
    for (const auto& failure : checks_.environment().session().setupErrors())
        setupErrors.push_back(failureJson(failure));
    return Json{{"models", std::move(models)}, {"setupErrors", std::move(setupErrors)}};
}

namespace {

}  // namespace

int serveStdio(const ServerDefaults& defaults) {
    // The sink holds a reference to the channel, so the channel is declared first and outlives the
    // server.
    StdioChannel channel;
    Server server(defaults, [&](const std::string& message) { channel.send(message); });
    channel.run([&](std::string_view bytes) { server.handleBytes(bytes); }, [&] { return server.exited(); });
    // When the input ends without an exit the status is 1, even after a shutdown. With an exit it
    // is 0 after shutdown and 1 without one.
    return server.exited() ? server.exitCode() : 1;
}

}  // namespace vkcheck::serve
