// Blocks named by full path: the server descends the tree child by child and
// keeps an index of each level's children across edits. It must answer what a
// comparison of every block's full path answers, also when names hold '/',
// are empty or repeat (a path that names several blocks, or a name that
// reads as two levels), and after batches of edits, rejected ones among them.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServeSupport.hpp"

namespace {

using kxtest::Json;

/// Names that make paths ambiguous: '/' inside, at either end, alone; empty; repeated.
const char* const kNames[] = {"a", "b", "a/b", "", "a/", "/b", "/", "b/a", "a//b", "c"};

class TrickyModels {
public:
    explicit TrickyModels(std::uint64_t seed) : random_(seed) {}

    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    std::string name() { return kNames[pick(std::size(kNames))]; }

    Json block(int depth) {
        Json block{{"name", name()}, {"type", "Gain"}, {"typeCode", 5}};
        if (depth < 4 && pick(3) != 0) {
            block = Json{{"name", block["name"]}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", Json::array()}};
            for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) block["blocks"].push_back(this->block(depth + 1));
        }
        return block;
    }

    Json model() {
        Json model{{"name", pick(2) ? "m" : "m/x"}, {"blocks", Json::array()}};
        for (std::size_t i = 0, n = 2 + pick(5); i < n; ++i) model["blocks"].push_back(block(0));
        return model;
    }

    /// Paths to ask for: every block's, and made-up ones of the same names.
    std::vector<std::string> probes(const kxhost::Model& model) {
        std::vector<std::string> paths;
        model.forEachBlock([&](const VKBlock& block) { paths.push_back(block.fullPath()); });
        paths.push_back(model.name());
        paths.push_back(model.name() + "/");
        paths.push_back("other/a");
        for (int i = 0; i < 40; ++i) {
            std::string path = pick(8) ? model.name() : "m";
            for (std::size_t level = 0, n = 1 + pick(5); level < n; ++level) path += "/" + name();
            paths.push_back(path);
        }
        return paths;
    }

    /// A batch of the edits that change names and places, now and then one that fails at its end.
    Json batch(const kxhost::Model& model) {
        std::vector<const VKBlock*> blocks;
        model.forEachBlock([&](const VKBlock& block) { blocks.push_back(&block); });
        auto any = [&]() -> Json {
            if (blocks.empty()) return 424242424242.0;
            const VKBlock& block = *blocks[pick(blocks.size())];
            return pick(4) == 0 ? Json(block.fullPath()) : Json(block.getHandle());
        };
        Json edits = Json::array();
        for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) {
            switch (pick(6)) {
                case 0:
                case 1: edits.push_back({{"op", "rename"}, {"block", any()}, {"name", name()}}); break;
                case 2: edits.push_back({{"op", "add"}, {"parent", pick(4) ? any() : Json(nullptr)}, {"block", block(2)}}); break;
                case 3: edits.push_back({{"op", "remove"}, {"block", any()}}); break;
                case 4: edits.push_back({{"op", "move"}, {"block", any()}, {"parent", pick(4) ? any() : Json(nullptr)}}); break;
                default:
                    edits.push_back({{"op", "setPort"}, {"block", any()},
                                     {"port", pick(2) ? Json(nullptr) : Json{{"composite", false}}}});
            }
        }
        if (pick(5) == 0) edits.push_back({{"op", "rename"}, {"block", 424242424242.0}, {"name", "x"}});
        return edits;
    }

private:
    std::mt19937_64 random_;
};

/// The answer to a path as comparing it with every block's full path gives it.
Json linearAnswer(const kxhost::Model& model, const std::string& id, const std::string& path) {
    const VKBlock* found = nullptr;
    std::size_t matches = 0;
    model.forEachBlock([&](const VKBlock& block) {
        if (block.fullPath() != path) return;
        if (!found) found = &block;
        ++matches;
    });
    if (matches == 1) return found->getHandle();
    const std::string prefix = "model/blocks: block: ";
    if (matches == 0) return prefix + "model " + id + " has no block '" + path + "'";
    return prefix + std::to_string(matches) + " blocks have the path '" + path + "'; name the block by its handle";
}

/// The server's answer: the block's handle, or the error's message.
Json servedAnswer(kxtest::ServeClient& client, const std::string& id, const std::string& path) {
    const Json response = client.request("model/blocks", {{"model", id}, {"block", path}, {"depth", 0}});
    if (response.contains("result")) return response["result"]["blocks"][0]["handle"];
    EXPECT_EQ(response["error"]["code"], -32003) << response.dump();
    return response["error"]["message"];
}

TEST(BlockPaths, FindsWhatComparingEveryFullPathFinds) {
    kxtest::ServeClient client;
    client.result("initialize");
    std::size_t ambiguous = 0, unique = 0, missing = 0, rejected = 0;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        TrickyModels models(seed);
        const std::string id = client.result("model/open", {{"model", models.model()}, {"findings", false}})["model"];
        for (int round = 0; round < 25; ++round) {
            const kxhost::Model& model = client.server().workspace(id)->model();
            for (const std::string& path : models.probes(model)) {
                const Json expected = linearAnswer(model, id, path);
                ASSERT_EQ(servedAnswer(client, id, path), expected) << "seed " << seed << ", round " << round << ": " << path;
                if (expected.is_number()) ++unique;
                else if (expected.get<std::string>().find("blocks have the path") != std::string::npos) ++ambiguous;
                else ++missing;
            }
            const Json edits = models.batch(client.server().workspace(id)->model());
            if (client.request("model/edit", {{"model", id}, {"edits", edits}}).contains("error")) ++rejected;
        }
        client.result("model/close", {{"model", id}});
    }
    // Every kind of answer, and rejected batches, came up often.
    EXPECT_GT(unique, 1000u);
    EXPECT_GT(ambiguous, 500u);
    EXPECT_GT(missing, 1000u);
    EXPECT_GT(rejected, 30u);
}

}  // namespace
