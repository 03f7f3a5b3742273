// The language server under typing: a server in this process opens a
// generated model document of 10^4 and of 10^5 blocks (LSP_BLOCKS: one size
// instead) and is sent LSP_EDITS (default 300) didChange notifications, each
// renaming one block's name (a good name and a bad one in turn). The latency
// of a change runs from handing the server the notification's bytes to the
// moment the publishDiagnostics of the new version has been written: applying
// the change to the text, reading the text, comparing it with the held model,
// the edit and re-check, and writing every diagnostic of the document (the
// protocol publishes them all). The open (reading and checking every block)
// is the full re-check a change avoids. Reading the whole text and writing
// every diagnostic are then timed alone: the two parts of a change that grow
// with the document whatever the change.
//
// Options (environment): LSP_BLOCKS, LSP_EDITS, LSP_SEED.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "kxhost/Model.hpp"
#include "lsp/LanguageServer.hpp"
#include "serve/Framing.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

std::size_t option(const char* name, std::size_t otherwise) {
    const char* text = std::getenv(name);
    return text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : otherwise;
}

double at(std::vector<double> seconds, double q) {
    std::sort(seconds.begin(), seconds.end());
    if (seconds.empty()) return 0;
    return seconds[std::min(seconds.size() - 1, static_cast<std::size_t>(q * double(seconds.size())))] * 1e3;
}

void run(std::size_t blocks, std::size_t edits, std::uint64_t seed) {
    std::ostringstream text;
    kxbench::writeModel(text, kxbench::ModelShape{blocks, seed, "generated", 5});
    const std::string uri = "file:///bench/model.json";

    std::size_t published = 0, publishedBytes = 0, diagnostics = 0;
    vkcheck::lsp::LspDefaults defaults;
    defaults.server = vkcheck::serve::ServerDefaults::shipped(KX_RESOURCES_DIR, KX_BUNDLE_FILE);
    vkcheck::lsp::LanguageServer server(defaults, [&](const std::string& message) {
        if (message.find("publishDiagnostics") == std::string::npos) return;
        ++published;
        publishedBytes = message.size();
    });
    auto send = [&](const Json& message) {
        const std::string bytes = vkcheck::serve::frame(message.dump());
        const auto start = Clock::now();
        server.handleBytes(bytes);
        server.idle();
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    send(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}});
    const Json textDocument{{"uri", uri}, {"languageId", "json"}, {"version", 1}, {"text", text.str()}};
    const double openSeconds = send(Json{{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                                         {"params", Json{{"textDocument", textDocument}}}});
    const std::size_t openBytes = publishedBytes;
    const vkcheck::lsp::Document& document = *server.document(uri);

    std::mt19937_64 random(seed);
    static const char* const names[] = {"speed_ctrl_1", "two__under", "gain_stage_9", "9lives"};
    std::vector<double> seconds;
    std::size_t rechecked = 0;
    for (std::size_t i = 0; i < edits; ++i) {
        // A block's name, where the held model says it stands now.
        std::vector<const VKBlock*> all;
        all.reserve(blocks);
        document.workspace()->model().forEachBlock([&](const VKBlock& block) { all.push_back(&block); });
        const VKBlock& block = *all[random() % all.size()];
        const kxhost::SourceSpan span = kxhost::nameSpan(block);
        const auto start = document.text().positionOf(span.begin + 1), end = document.text().positionOf(span.end - 1);
        const Json change{{"range", {{"start", {{"line", start.line}, {"character", start.character}}},
                                     {"end", {{"line", end.line}, {"character", end.character}}}}},
                          {"text", std::string(names[i % 4]) + std::to_string(i)}};
        const std::size_t before = published;
        seconds.push_back(send(Json{{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                                    {"params", {{"textDocument", {{"uri", uri}, {"version", int(i) + 2}}},
                                                {"contentChanges", Json::array({change})}}}}));
        if (published != before + 1 || document.failure()) {
            std::fprintf(stderr, "lsp_benchmark: change %zu was not published once\n", i);
            std::exit(1);
        }
        rechecked += document.rechecked();
    }
    document.workspace()->model().forEachBlock([&](const VKBlock& b) {
        if (const auto* f = document.workspace()->findingsOf(b.getHandle())) diagnostics += f->size();
    });
    // Two parts of a change on their own: reading the whole text, and writing every diagnostic.
    std::vector<double> reads, writes;
    vkcheck::lsp::RuleLinks links;
    vkcheck::lsp::DiagnosticTexts messages;
    vkcheck::lsp::publishDiagnostics(document, links, messages);  // the messages' texts made once
    for (int k = 0; k < 20; ++k) {
        auto start = Clock::now();
        const auto model = kxhost::parseModel(document.text().text(), uri);
        reads.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        const std::string published = vkcheck::lsp::publishDiagnostics(document, links, messages);
        writes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("| %zu | %.1f | %zu | %.1f | %zu | %zu | %.3f | %.3f | %.3f | %.1f | %.1f | %.1f |\n", blocks,
                text.str().size() / 1048576.0, diagnostics, openBytes / 1048576.0, edits, rechecked, at(seconds, 0.5),
                at(seconds, 0.99), at(seconds, 1.0), at(reads, 0.5), at(writes, 0.5), openSeconds * 1e3);
}

}  // namespace

int main() {
    const std::size_t edits = option("LSP_EDITS", 300);
    const std::uint64_t seed = option("LSP_SEED", 42);
    std::printf("\n## vkcheck lsp: didChange (one name) to publishDiagnostics\n\n");
    // rechecked: the blocks checked again over all changes (a renamed subsystem's subtree with it).
    // read, publish: p50 of reading the whole text alone and of writing every diagnostic alone.
    std::printf("| blocks | text MiB | diagnostics | publish MiB | changes | rechecked | p50 ms | p99 ms | max ms | read ms "
                "| publish ms | open ms |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    if (const std::size_t blocks = option("LSP_BLOCKS", 0)) {
        run(blocks, edits, seed);
        return 0;
    }
    for (const std::size_t blocks : {std::size_t{10000}, std::size_t{100000}}) run(blocks, edits, seed);
    return 0;
}
