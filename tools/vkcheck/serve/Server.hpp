#pragma once

// `vkcheck serve`: a JSON-RPC 2.0 server holding models and their findings
// (docs/serve.md). Transport-free: it is handed one message body at a time
// and gives its answers and notifications to a sink.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CheckStartup.hpp"
#include "Framing.hpp"
#include "Workspace.hpp"
#include "environment/CheckEnvironment.hpp"

namespace vkcheck::serve {

/// Where the server finds what initialize does not name.
struct ServerDefaults {
    /// The catalogs, locale, configuration and type, root and bundle of initialize.
    EnvironmentOptions environment;
    std::string docs;  // the rule docs' folder, for the rules' help links
    /// False: requests may not name files (a sandboxed server, the fuzz target); only the defaults are read.
    bool fileAccess = true;
    /// A request body may be this long (`--max-request-bytes`); a longer one is skipped and refused.
    std::size_t maxRequestBytes = FrameParser::kDefaultMaxBody;
    /// Threads that load and check a model being opened (`--jobs`); 0: the cores available.
    unsigned jobs = 0;

    /// The data shipped in `resources` (catalogs/, config/default.json, root/) with `bundle`.
    static ServerDefaults shipped(const std::string& resources, std::string bundle) {
        ServerDefaults defaults;
        defaults.environment = EnvironmentOptions::shipped(resources, std::move(bundle));
        return defaults;
    }
};

class Server {
public:
    using Sink = std::function<void(const std::string& message)>;

    Server(ServerDefaults defaults, Sink sink);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// One message: a request, a notification or something malformed. Never throws; a request that
    /// runs out of memory is answered with an error and the models held stay.
    void handleMessage(std::string_view body);
    /// Bytes of the framed stream; each complete frame is handled.
    void handleBytes(std::string_view bytes);

    /// `exit` came: the process ends with exitCode() (0 after shutdown, else 1).
    bool exited() const noexcept { return exited_; }
    bool shutDown() const noexcept { return shutdown_; }
    int exitCode() const noexcept { return shutdown_ ? 0 : 1; }

    /// The open models, for tests that compare them with a walk.
    const Workspace* workspace(const std::string& id) const;
    const kxhost::CheckSession* session() const noexcept { return checks_.session(); }

    /// The methods the server answers, as named in requests.
    static std::vector<std::string> methods();

private:
    /// After a body this large the freed memory is given back to the system.
    static constexpr std::size_t kLargeBody = std::size_t{1} << 20;

    /// The message being handled, as far as it is known: what an answer to it would carry. Until it
    /// is known to be a notification, an answer is due (with a null id while its id is unknown).
    struct Unanswered {
        Json id;
        std::string method;
        bool due = true;
    };

    /// One method: its handler, and whether it is refused before initialize and after shutdown.
    struct Method {
        std::string_view name;
        Json (Server::*handle)(const Params& params);
        bool needsInitialize;
    };
    static const Method kMethods[];

    void handleRequest(std::string_view body);
    Json dispatch(const std::string& method, const Json& params);
    Json initialize(const Params& params);
    Json shutdownServer(const Params& params);
    Json exitServer(const Params& params);
    Json openModel(const Params& params);
    Json editModel(const Params& params);
    Json modelFindings(const Params& params);
    Json modelBlocks(const Params& params);
    Json saveModel(const Params& params);
    Json closeModel(const Params& params);
    Json setConfiguration(const Params& params);

    void requireFileAccess(const Params& params, std::initializer_list<const char*> members) const;
    Workspace& workspaceOf(const Params& params);
    void notifyChange(const Workspace& workspace, FindingsChange& change);
    void send(const Json& message);
    void sendError(const Json& id, int code, const std::string& message);

    ServerDefaults defaults_;
    Sink sink_;
    FrameParser parser_;
    CheckStartup checks_{defaults_};  // before the models: their findings go first
    std::map<std::string, std::unique_ptr<Workspace>> models_;
    std::vector<std::pair<const Workspace*, FindingsChange>> pending_;  // notified after the answer
    std::uint64_t nextModel_ = 1;
    bool initialized_ = false;
    bool shutdown_ = false;
    bool exited_ = false;
    Unanswered unanswered_;
};

/// Serves on standard input and output until exit or the end of input; the exit status.
int serveStdio(const ServerDefaults& defaults);

}  // namespace vkcheck::serve
