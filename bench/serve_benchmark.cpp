// The edit-time service under load: a server in this process opens a
// generated model of SERVE_BLOCKS blocks (10^6 by default) and is sent
// single-block edits of every kind as framed requests. The latency of one
// edit is from handing the server the request's bytes to the moment the
// findingsChanged notification has been written. Resident memory is read
// before and after; the heap in use (jemalloc's statistics when linked) shows
// whether edits that add and remove as much as they change leave memory behind.
//
// Options (environment): SERVE_BLOCKS, SERVE_EDITS (per kind, default 10^4),
// SERVE_SUBSYSTEM_RENAMES (default 200), SERVE_SEED.

#include <dlfcn.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "ServeFigures.hpp"
#include "serve/Framing.hpp"
#include "serve/Server.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using kxbench::Figures;
using kxbench::option;

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

double heapMiB() {
    using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (!mallctl) return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t allocated = 0;
    size = sizeof allocated;
    return mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0 ? double(allocated) / (1024.0 * 1024.0) : 0;
}

class Bench {
public:
    Bench()
        : server_(defaults(), [this](const std::string& message) {
              // The answer comes first, then the notification: keep the answer's text.
              if (message.compare(0, 20, R"({"jsonrpc":"2.0","id)") == 0) answer_ = message;
          }) {}

    static vkcheck::serve::ServerDefaults defaults() {
        return vkcheck::serve::ServerDefaults::shipped(KX_RESOURCES_DIR, KX_BUNDLE_FILE);
    }

    /// Sends one request; answers the seconds until everything it caused was sent.
    double request(const std::string& method, Json params) {
        const std::string bytes = vkcheck::serve::frame(
            Json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", std::move(params)}}.dump());
        answer_.clear();
        const auto start = Clock::now();
        server_.handleBytes(bytes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (answer_.find(R"("error":{)") != std::string::npos) {
            std::fprintf(stderr, "serve_benchmark: %s failed: %s\n", method.c_str(), answer_.c_str());
            std::exit(1);
        }
        return seconds;
    }

    double edit(Json edit) { return request("model/edit", {{"model", "m1"}, {"edits", Json::array({std::move(edit)})}}); }

    /// The result of the last request.
    Json result() const { return Json::parse(answer_)["result"]; }

    vkcheck::serve::Server& server() { return server_; }

private:
    vkcheck::serve::Server server_;
    std::string answer_;
    int id_ = 0;
};

/// A subsystem with `size` blocks below it, made of a generated model's top-level blocks.
Json bigSubsystem(std::size_t size, std::uint64_t seed) {
    std::ostringstream text;
    kxbench::writeModel(text, kxbench::ModelShape{size, seed, "part", 5});
    Json part = Json::parse(text.str());
    return Json{{"name", "big_subsystem"}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", part["blocks"]}};
}

}  // namespace

int main() {
    const std::size_t blocks = option("SERVE_BLOCKS", 1000000);
    const std::size_t perKind = option("SERVE_EDITS", 10000);
    const std::size_t subsystemRenames = option("SERVE_SUBSYSTEM_RENAMES", 200);
    const std::uint64_t seed = option("SERVE_SEED", 42);

    const auto file = std::filesystem::temp_directory_path() / ("kx-serve-bench-" + std::to_string(blocks) + ".json");
    {
        std::ofstream out(file);
        kxbench::writeModel(out, kxbench::ModelShape{blocks, seed, "generated", 5});
    }

    Bench bench;
    bench.request("initialize", Json::object());
    const double rssBefore = residentMiB();
    const double heapBefore = heapMiB();
    const double openSeconds = bench.request("model/open", {{"file", file.string()}, {"findings", false}});
    std::filesystem::remove(file);
    const double rssOpen = residentMiB();
    const double heapOpen = heapMiB();
    const vkcheck::serve::Workspace& workspace = *bench.server().workspace("m1");
    const std::size_t findingsOpen = workspace.findingCount();

    // The blocks to edit: leaves and the subsystems that hold them.
    std::vector<double> leaves, subsystems;
    workspace.model().forEachBlock([&](const VKBlock& block) {
        if (block.children().empty()) leaves.push_back(block.getHandle());
        else subsystems.push_back(block.getHandle());
    });
    std::mt19937_64 random(seed);
    auto any = [&](const std::vector<double>& from) { return from[random() % from.size()]; };

    // The subsystem with 10^3 blocks below it.
    bench.edit({{"op", "add"}, {"parent", nullptr}, {"block", bigSubsystem(1001, seed + 1)}});
    const double big = bench.result()["results"][0]["handle"];

    static const char* const goodNames[] = {"speed_ctrl_1", "Filter2_x", "gain_stage_9", "torque_req"};
    static const char* const badNames[] = {"_lead", "two__under", "9lives", "has space"};
    std::map<std::string, Figures> figures;
    double heapWarm = heapMiB(), rssWarm = residentMiB();
    std::size_t edits = 0;
    const auto started = Clock::now();

    for (std::size_t round = 0; round < perKind; ++round) {
        const bool odd = round % 2 == 1;
        auto measure = [&](const char* kind, Json edit) {
            figures[kind].add(bench.edit(std::move(edit)));
            ++edits;
        };
        measure("rename leaf", {{"op", "rename"}, {"block", any(leaves)}, {"name", odd ? goodNames[round % 4] : badNames[round % 4]}});
        const double paramBlock = any(leaves);
        measure("set text parameter", {{"op", "setParam"}, {"block", paramBlock}, {"name", "Inputs"}, {"value", odd ? "1" : "**/"}});
        measure("remove text parameter", {{"op", "removeParam"}, {"block", paramBlock}, {"name", "Inputs"}});
        measure("set integer parameter", {{"op", "setIntParam"}, {"block", any(leaves)}, {"number", 8}, {"value", odd ? 1 : 0}});
        measure("set graphical record",
                {{"op", "setGraphics"}, {"block", any(leaves)}, {"graphics", {{"showName", odd}, {"namePlacement", round % 4}}}});
        measure("set port object", {{"op", "setPort"}, {"block", any(leaves)},
                                    {"port", odd ? Json(nullptr) : Json{{"composite", true}, {"portName", "bus"}, {"element", "a.b"}}}});
        measure("set compiled types", {{"op", "setCompiledTypes"}, {"block", any(leaves)}, {"types", odd ? Json(nullptr) : Json{0, 1}}});

        // Adds and removes balance and moves go back, so the model keeps its size.
        measure("add block", {{"op", "add"}, {"parent", any(subsystems)},
                              {"block", {{"name", badNames[round % 4]}, {"type", "PortIn"}, {"typeCode", 70}, {"intParams", {{"8", 1}}}}}});
        const double added = bench.result()["results"][0]["handle"];
        measure("remove block", {{"op", "remove"}, {"block", added}});
        const double moving = any(leaves);
        const VKBlock* block = kxhost::blockByHandle(moving);
        const double home = block && block->parent() ? block->parent()->getHandle() : 0;
        measure("move block", {{"op", "move"}, {"block", moving}, {"parent", any(subsystems)}});
        bench.edit({{"op", "move"}, {"block", moving}, {"parent", home == 0 ? Json(nullptr) : Json(home)}});
        ++edits;
        if (round < subsystemRenames)
            measure("rename subsystem (10^3 below)", {{"op", "rename"}, {"block", big}, {"name", odd ? "big_subsystem" : "big__subsystem"}});
        if (round + 1 == std::min<std::size_t>(1000, perKind)) {  // warm: every kind has run
            heapWarm = heapMiB();
            rssWarm = residentMiB();
        }
    }
    const double editSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    const double heapEnd = heapMiB(), rssEnd = residentMiB();

    std::printf("\n## vkcheck serve: %zu blocks, %zu findings after open\n\n", blocks, findingsOpen);
    std::printf("open (load and check every block): %.2f s\n\n", openSeconds);
    std::printf("| edit | edits | p50 ms | p99 ms | max ms |\n|---|---:|---:|---:|---:|\n");
    for (auto& [kind, f] : figures)
        std::printf("| %s | %zu | %.3f | %.3f | %.3f |\n", kind.c_str(), f.seconds.size(), f.at(0.5), f.at(0.99), f.at(1.0));
    std::printf("\n%zu edits in %.1f s\n\n", edits, editSeconds);
    std::printf("| memory MiB | resident | heap in use |\n|---|---:|---:|\n");
    std::printf("| before open | %.1f | %.1f |\n| after open | %.1f | %.1f |\n", rssBefore, heapBefore, rssOpen, heapOpen);
    std::printf("| after 1000 rounds (warm) | %.1f | %.1f |\n| after all edits | %.1f | %.1f |\n", rssWarm, heapWarm, rssEnd, heapEnd);
    std::printf("| growth over the last %zu edits | %+.1f | %+.1f |\n", edits, rssEnd - rssWarm, heapEnd - heapWarm);
    return 0;
}
