// `vkcheck serve` as a client in another process sees it: the server is a
// child on pipes, sent framed requests. On a generated model of SERVE_BLOCKS
// blocks (10^6 by default) it measures
//  - model/open against the batch run (`vkcheck -j N` with a text report) on
//    the same file, both on SERVE_JOBS threads (0, the default: the cores available);
//  - leaf renames by handle and by full path, taking turns: the round trip from
//    writing the request to having read its answer and the notification.
//
// Options (environment): SERVE_BLOCKS, SERVE_RENAMES (per kind, default 2000),
// SERVE_JOBS, SERVE_SEED, SERVE_VKCHECK (another vkcheck to measure).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "ServeFigures.hpp"
#include "serve/Framing.hpp"

extern char** environ;

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using kxbench::Figures;
using kxbench::option;

std::string vkcheckProgram() {
    const char* text = std::getenv("SERVE_VKCHECK");
    return text ? text : KX_VKCHECK;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "serve_process_benchmark: %s\n", message.c_str());
    std::exit(1);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

/// vkcheck started with these arguments; `pipes`: its standard input and output are ours to talk on.
class Process {
public:
    Process(const std::vector<std::string>& arguments, bool pipes) {
        const std::string program = vkcheckProgram();
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes) {
            if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) fail("no pipes");
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        }
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            fail("cannot start " + program);
        posix_spawn_file_actions_destroy(&actions);
        if (pipes) {
            close(in[0]);
            close(out[1]);
            toChild_ = in[1];
            fromChild_ = out[0];
        }
    }
    ~Process() {
        if (toChild_ >= 0) close(toChild_);
        if (fromChild_ >= 0) close(fromChild_);
        if (pid_ > 0) wait();
    }

    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void send(const Json& message) {
        const std::string bytes = vkcheck::serve::frame(message.dump());
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(toChild_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) fail("the server stopped reading");
            done += static_cast<std::size_t>(n);
        }
    }

    /// The next message the server sent.
    Json receive() {
        for (;;) {
            const auto next = frames_.next();
            if (next.kind == vkcheck::serve::FrameParser::Frame::Kind::Message) return Json::parse(next.body);
            if (next.kind == vkcheck::serve::FrameParser::Frame::Kind::Error) fail("a bad frame: " + next.error);
            char buffer[1 << 16];
            const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
            if (n <= 0) fail("the server ended");
            frames_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    /// The result of a request; every notification before its answer is skipped.
    Json request(const std::string& method, Json params) {
        send(Json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", std::move(params)}});
        for (;;) {
            Json message = receive();
            if (!message.contains("id")) continue;
            if (message.contains("error")) fail(method + ": " + message.dump());
            return std::move(message["result"]);
        }
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    int id_ = 0;
    vkcheck::serve::FrameParser frames_{vkcheck::serve::FrameParser::kMaxDeclaredBody};
};

struct Leaf {
    double handle;
    std::string parent;  // the parent's full path
    std::string name;
};

/// Whether the generator gave the name once only: its good names end in a serial number, its bad ones repeat.
bool numbered(const std::string& name) {
    const std::size_t underscore = name.rfind('_');
    return underscore != std::string::npos && underscore + 1 < name.size() &&
           name.find_first_not_of("0123456789", underscore + 1) == std::string::npos;
}

/// The leaves below `blocks` whose parent's path names one block only.
void collectLeaves(const Json& blocks, const std::string& parent, std::vector<Leaf>& leaves) {
    for (const Json& block : blocks) {
        if (block.contains("blocks") && numbered(block["name"]))
            collectLeaves(block["blocks"], block["path"], leaves);
        else if (!block.contains("blocks") && !block.contains("children") && !parent.empty())
            leaves.push_back(Leaf{block["handle"], parent, block["name"]});
    }
}

}  // namespace

int main() {
    const std::size_t blocks = option("SERVE_BLOCKS", 1000000);
    const std::size_t renames = option("SERVE_RENAMES", 2000);
    const std::size_t seed = option("SERVE_SEED", 42);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string jobs = std::to_string(option("SERVE_JOBS", 0) == 0 ? cores : option("SERVE_JOBS", 0));

    const auto file = std::filesystem::temp_directory_path() / ("kx-serve-process-bench-" + std::to_string(blocks) + ".json");
    const auto report = std::filesystem::temp_directory_path() / ("kx-serve-process-bench-" + std::to_string(blocks) + ".txt");
    {
        std::ofstream out(file);
        kxbench::writeModel(out, kxbench::ModelShape{blocks, seed, "generated", 5});
    }

    // The batch run, then the server's open of the same file.
    auto start = Clock::now();
    {
        Process batch({"-j", jobs, "-q", "--format", "text", "-o", report.string(), file.string()}, false);
        const int status = batch.wait();
        if (status != 0 && status != 1) fail("the batch run ended with status " + std::to_string(status));
    }
    const double batchSeconds = secondsSince(start);
    std::filesystem::remove(report);

    Process server({"-j", jobs, "serve"}, true);  // -j before serve: an older vkcheck takes it too
    server.request("initialize", Json::object());
    start = Clock::now();
    const Json opened = server.request("model/open", {{"file", file.string()}, {"findings", false}});
    const double openSeconds = secondsSince(start);
    std::filesystem::remove(file);

    // Leaves to rename, from some top-level subsystems; each gets a name of its own first, so its path is unique.
    std::mt19937_64 random(seed);
    const Json top = server.request("model/blocks", {{"model", "m1"}, {"depth", 0}})["blocks"];
    std::vector<Leaf> leaves;
    for (int i = 0; i < 200 && leaves.size() < 2 * renames; ++i) {
        const Json& subsystem = top[random() % top.size()];
        collectLeaves(server.request("model/blocks", {{"model", "m1"}, {"block", subsystem["handle"]}, {"depth", 1000}})["blocks"],
                      "", leaves);
    }
    if (leaves.empty()) fail("no leaves to rename");
    std::shuffle(leaves.begin(), leaves.end(), random);
    leaves.resize(std::min(leaves.size(), renames));
    auto rename = [&](const Json& block, const std::string& name) {
        const auto begun = Clock::now();
        server.send(Json{{"jsonrpc", "2.0"}, {"id", "rename"}, {"method", "model/edit"},
                         {"params", {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", block}, {"name", name}}}}}}});
        const Json answer = server.receive();
        if (answer.contains("error")) fail("rename: " + answer.dump());
        if (server.receive().value("method", "") != "model/findingsChanged") fail("no notification after a rename");
        return secondsSince(begun);
    };
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        leaves[i].name = "leaf_" + std::to_string(i);
        rename(leaves[i].handle, leaves[i].name);
    }

    // Good and bad names in turn, so findings come and go; by handle and by path in turn.
    Figures byHandle, byPath;
    for (std::size_t i = 0; i < renames; ++i) {
        Leaf& leaf = leaves[i % leaves.size()];
        const std::string round = std::to_string(i) + "_" + std::to_string(i / leaves.size());
        leaf.name = (i % 2 ? "h_" : "h__") + round;
        byHandle.add(rename(leaf.handle, leaf.name));
        const std::string path = leaf.parent + "/" + leaf.name;
        leaf.name = (i % 2 ? "p_" : "p__") + round;
        byPath.add(rename(path, leaf.name));
    }
    server.request("shutdown", Json::object());
    server.send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    if (server.wait() != 0) fail("the server did not end with status 0");

    std::printf("\n## vkcheck serve over pipes: %zu blocks, %s threads, %zu findings after open\n\n", blocks, jobs.c_str(),
                opened["findingCount"].get<std::size_t>());
    std::printf("| run | s |\n|---|---:|\n| vkcheck -j %s (load, walk, text report) | %.2f |\n", jobs.c_str(), batchSeconds);
    std::printf("| vkcheck serve -j %s: model/open | %.2f |\n\n", jobs.c_str(), openSeconds);
    std::printf("| leaf rename, round trip | renames | p50 ms | p99 ms | max ms |\n|---|---:|---:|---:|---:|\n");
    std::printf("| by handle | %zu | %.3f | %.3f | %.3f |\n", byHandle.seconds.size(), byHandle.at(0.5), byHandle.at(0.99),
                byHandle.at(1.0));
    std::printf("| by full path | %zu | %.3f | %.3f | %.3f |\n", byPath.seconds.size(), byPath.at(0.5), byPath.at(0.99),
                byPath.at(1.0));
    return 0;
}
