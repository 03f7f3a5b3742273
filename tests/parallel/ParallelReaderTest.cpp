// The model reader over threads against the reader on one: the same models
// (every block's fields, handles, name spans, parents and full paths, and
// each block found again by its handle) from generated models of every shape,
// and the same message, byte for byte, from every kind of broken file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ModelBatch.hpp"
#include "kxhost/SourceLocation.hpp"
#include "support/Diagnostics.hpp"
#include "support/ModelDump.hpp"
#include "support/Sanitizers.hpp"

namespace {

namespace fs = std::filesystem;
using kxhost::ModelReader;
using nlohmann::ordered_json;

std::string generated(std::size_t blocks, std::uint64_t seed, int maxDepth = 5) {
    kxbench::ModelShape shape;
    shape.blocks = blocks;
    shape.seed = seed;
    shape.maxDepth = maxDepth;
    std::ostringstream out;
    kxbench::writeModel(out, shape);
    return out.str();
}

ordered_json subsystem(const std::string& name, ordered_json blocks) {
    return {{"name", name}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", std::move(blocks)}};
}

/// The model's blocks moved under `levels` subsystems, one in the other.
std::string underSubsystems(const std::string& text, int levels) {
    ordered_json model = ordered_json::parse(text);
    for (int i = levels; i > 0; --i)
        model["blocks"] = ordered_json::array({subsystem("top" + std::to_string(i), std::move(model["blocks"]))});
    return model.dump();
}

void flatten(ordered_json& blocks, ordered_json& into) {
    for (auto& block : blocks) {
        if (block.contains("blocks")) flatten(block["blocks"], into);
        block.erase("blocks");
        into.push_back(std::move(block));
    }
}

/// Every block of the model at the top level: one long list of small blocks.
std::string wide(const std::string& text) {
    ordered_json model = ordered_json::parse(text);
    ordered_json flat = ordered_json::array();
    flatten(model["blocks"], flat);
    model["blocks"] = std::move(flat);
    return model.dump(1);  // white space between the tokens too
}

/// A chain of subsystems `depth` deep, each holding a few blocks of the generated model.
std::string chain(std::size_t depth) {
    ordered_json leaves = ordered_json::parse(generated(4 * depth, 9, 1))["blocks"];
    ordered_json inner = ordered_json::array();
    std::size_t next = 0;
    for (std::size_t level = depth; level > 0; --level) {
        ordered_json blocks = ordered_json::array();
        for (int k = 0; k < 3 && next < leaves.size(); ++k) blocks.push_back(leaves[next++]);
        if (!inner.empty()) blocks.push_back(std::move(inner[0]));
        inner = ordered_json::array({subsystem("level" + std::to_string(level), std::move(blocks))});
    }
    return ordered_json{{"name", "chain"}, {"blocks", std::move(inner)}}.dump();
}

/// The model as text, or "error: <message>".
template <class Load>
std::string outcome(Load&& load) {
    std::string result;
    const std::string error = kxtest::hostErrorOf([&] { result = kxtest::describe(*load()); });
    return error.empty() ? result : "error: " + error;
}

/// The thread counts tried (1: the pieces read on one thread, as a large file
/// is); one under a sanitizer, which slows the reader tenfold.
const std::vector<unsigned>& threadCounts() {
    static const std::vector<unsigned> counts =
        kxtest::sizeForThisBuild(std::vector<unsigned>{1, 2, 8, 15}, std::vector<unsigned>{8});
    return counts;
}

/// The generated model the shapes and broken files start from: of many pieces,
/// large enough to be read over threads.
const std::string& base() {
    static const std::string text = generated(3000, 21);
    return text;
}

/// A file in a folder of the test's own.
template <class Base>
class InFolder : public Base {
protected:
    void SetUp() override {
        folder_ = fs::current_path() / ("parallel-reader-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = (folder_ / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path folder_;
};

using ParallelReader = InFolder<::testing::Test>;

/// A model's text, made when its test runs.
struct Shape {
    const char* what;
    std::function<std::string()> text;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

using ParallelReaderShapes = InFolder<::testing::TestWithParam<Shape>>;

TEST_P(ParallelReaderShapes, ReadTheSameModelAsOneThread) {
    const std::string text = GetParam().text();
    const std::string one = outcome([&] { return kxhost::parseModel(text, "m.json", ModelReader::Fast, 1); });
    ASSERT_EQ(one.rfind("model ", 0), 0u) << one.substr(0, 300);
    for (const unsigned jobs : threadCounts())
        EXPECT_EQ(outcome([&] { return kxhost::parseModel(text, "m.json", ModelReader::ParallelOnly, jobs); }), one)
            << jobs << " threads";
    // Through the file entry points, which pick the threaded reader by size.
    const std::string file = this->write("model.json", text);
    EXPECT_EQ(outcome([&] { return kxhost::loadModelFile(file, 8); }), one);
    auto batch = kxhost::loadModelFiles({file}, 8);
    ASSERT_EQ(batch.size(), 1u);
    ASSERT_TRUE(batch[0].model) << batch[0].error;
    EXPECT_EQ(kxtest::describe(*batch[0].model), one);
}

/// The blocks that their handles do not find, one full path a line.
std::string lostByHandle(const kxhost::Model& model) {
    std::ostringstream out;
    model.forEachBlock([&](const VKBlock& block) {
        if (kxhost::blockByHandle(block.getHandle()) != &block) out << block.fullPath() << '\n';
    });
    return out.str();
}

// The pieces' blocks take their handles on the threads: each must be
// registered at its own handle, not only carry it.
TEST_P(ParallelReaderShapes, FindEveryBlockByItsHandle) {
    const std::string text = GetParam().text();
    for (const unsigned jobs : threadCounts()) {
        const auto model = kxhost::parseModel(text, "m.json", ModelReader::ParallelOnly, jobs);
        EXPECT_EQ(lostByHandle(*model), "") << jobs << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Generated, ParallelReaderShapes,
    ::testing::Values(Shape{"generated", [] { return base(); }},
                      Shape{"generated, another seed", [] { return generated(4000, 77); }},
                      Shape{"generated, nesting up to 40 deep", [] { return generated(3000, 5, 40); }},
                      Shape{"under one subsystem", [] { return underSubsystems(base(), 1); }},
                      Shape{"under three subsystems, one in the other", [] { return underSubsystems(base(), 3); }},
                      Shape{"every block at the top level", [] { return wide(base()); }},
                      Shape{"a chain of 900 subsystems", [] { return chain(900); }},
                      Shape{"a tiny model", [] { return generated(3, 1); }},
                      Shape{"no blocks", [] { return std::string(R"({"name":"empty","blocks":[]})"); }}));

/// Every block's place in its file, as a report gives it, or as `index` gives it.
std::string locations(const kxhost::Model& model, const kxhost::LineIndex* index = nullptr) {
    std::ostringstream out;
    model.forEachBlock([&](const VKBlock& block) {
        const auto at = index ? std::optional<kxhost::SourceLocation>(index->locate(kxhost::nameSpan(block)))
                              : kxhost::locationOf(block);
        out << block.fullPath() << ' ';
        if (at) out << at->line << ':' << at->column << '-' << at->endLine << ':' << at->endColumn;
        out << '\n';
    });
    return out.str();
}

TEST_F(ParallelReader, AFileReadInPiecesGivesTheModelAndTheLocationsOfItsText) {
    // Large enough to be read in pieces, each block's parameter distinct, so a
    // piece read to the wrong place changes the model; lines of many lengths.
    ordered_json model = ordered_json::parse(generated(2000, 42));
    std::size_t index = 0;
    std::function<void(ordered_json&)> widen = [&](ordered_json& blocks) {
        for (auto& block : blocks) {
            std::string value = "block " + std::to_string(index) + ":";
            while (value.size() < 9000) value += std::to_string(index * 7919 + value.size()) + ' ';
            block["params"]["a"] = value;
            ++index;
            if (block.contains("blocks")) widen(block["blocks"]);
        }
    };
    widen(model["blocks"]);
    const std::string text = model.dump(1);
    const std::string file = write("big.json", text);
    ASSERT_GT(text.size(), std::size_t{17} << 20);
    // The reference: the text as it is in memory, never read from the file.
    const auto parsed = kxhost::parseModel(text, file, ModelReader::Fast, 1);
    const kxhost::LineIndex lines(text);
    const std::string described = kxtest::describe(*parsed), located = locations(*parsed, &lines);
    for (const unsigned jobs : threadCounts()) {
        const auto loaded = kxhost::loadModelFile(file, jobs);
        // Compared whole, not printed: each model is megabytes of text.
        EXPECT_TRUE(kxtest::describe(*loaded) == described) << jobs << " threads: another model";
        EXPECT_TRUE(locations(*loaded) == located) << jobs << " threads: other locations";
    }
}

/// `text` with `replacement` put for the first `needle` at or after `fraction` of it.
std::string broken(const std::string& text, double fraction, const std::string& needle, const std::string& replacement) {
    const std::size_t at = text.find(needle, static_cast<std::size_t>(fraction * static_cast<double>(text.size())));
    if (at == std::string::npos) return "needle not found: " + needle;
    return text.substr(0, at) + replacement + text.substr(at + needle.size());
}

std::string deepBlock(int depth) {
    std::string json;
    for (int i = 0; i < depth; ++i) json += "{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1,\"blocks\":[";
    for (int i = 0; i < depth; ++i) json += "]}";
    return json;
}

struct Broken {
    const char* what;
    std::string text;
};

TEST_F(ParallelReader, GivesTheSameMessageAsOneThreadForEveryBrokenFile) {
    const std::string& base = ::base();
    ASSERT_GT(base.size(), 256u * 1024);
    const std::string one = underSubsystems(base, 1);  // the frame walked inside a subsystem
    const std::string leaf = R"({"name":"x_1","type":"Gain","typeCode":1})";
    const std::vector<Broken> files{
        {"syntax: double comma early", broken(base, 0.01, "},{", "},,{")},
        {"syntax: double comma in the middle", broken(base, 0.5, "},{", "},,{")},
        {"syntax: double comma at the end", broken(base, 0.98, "},{", "},,{")},
        {"syntax: double comma inside one subsystem", broken(one, 0.5, "},{", "},,{")},
        {"syntax: missing colon", broken(base, 0.4, "\"name\":", "\"name\" ")},
        {"syntax: bad literal", broken(base, 0.6, "true", "tru")},
        {"syntax: missing closing bracket of a piece", broken(base, 0.5, "]},{", "},{")},
        {"syntax: stray closing bracket", broken(base, 0.5, "},{", "}]},{")},
        {"syntax: cut short", base.substr(0, base.size() * 3 / 4)},
        {"syntax: cut short inside one subsystem", one.substr(0, one.size() / 2)},
        {"syntax: text after the model", base + "x"},
        {"syntax: bad escape", broken(base, 0.5, "\"name\":\"", "\"name\":\"\\x")},
        {"syntax: raw control character", broken(base, 0.5, "\"name\":\"", "\"name\":\"\n")},
        {"syntax: leading zero", broken(base, 0.5, "\"orientation\":1", "\"orientation\":01")},
        {"syntax: a list of blocks holding a number", broken(base, 0.5, "},{", "},7,{")},
        {"type: a text type code", broken(base, 0.5, "\"typeCode\":139", "\"typeCode\":\"139\"")},
        {"type: a fractional orientation", broken(base, 0.3, "\"orientation\":1", "\"orientation\":0.5")},
        {"type: a list for the graphics", broken(base, 0.7, "\"graphics\":{", "\"graphics\":[],\"x\":{")},
        {"type: out of range", broken(base, 0.5, "\"typeCode\":139", "\"typeCode\":2147483648")},
        {"type: the model a list", "[" + base + "]"},
        {"duplicate member", broken(base, 0.5, "\"type\":\"Gain\"", "\"type\":\"Gain\",\"type\":\"U\"")},
        {"duplicate parameter", broken(base, 0.5, "\"params\":{\"Criteria\":",
                                       "\"params\":{\"Criteria\":\"x\",\"Criteria\":")},
        {"duplicate parameter number", broken(base, 0.5, "\"intParams\":{\"8\":", "\"intParams\":{\"8\":0,\"8\":")},
        {"missing required member", broken(base, 0.5, ",\"typeCode\":139", "")},
        {"blocks past the depth limit", broken(base, 0.5, "},{", "}," + deepBlock(1001) + ",{")},
        {"blocks past the depth limit inside subsystems", broken(underSubsystems(base, 3), 0.5, "},{",
                                                                  "}," + deepBlock(998) + ",{")},
        {"JSON past the depth limit", broken(base, 0.5, "\"orientation\":1",
                                             "\"orientation\":1,\"x\":" + std::string(2100, '[') +
                                                 std::string(2100, ']'))},
        {"bad UTF-8 in a name", broken(base, 0.5, "\"name\":\"", "\"name\":\"\xff")},
        {"bad UTF-8 in an unknown member", broken(base, 0.5, "\"orientation\":1", "\"orientation\":1,\"x\":\"\xc3\"")},
        {"a good block then a bad one", broken(base, 0.9, "},{", "}," + leaf + ",{\"name\":5},{")},
    };
    for (const Broken& file : files) {
        SCOPED_TRACE(file.what);
        ASSERT_NE(file.text.rfind("needle not found", 0), 0u) << file.text;
        const std::string path = write("broken.json", file.text);
        const std::string message = outcome([&] { return kxhost::loadModelFile(path, 1); });
        ASSERT_EQ(message.rfind("error: " + path + ": ", 0), 0u) << message.substr(0, 300);
        EXPECT_EQ(message.find("gave up"), std::string::npos) << message;
        for (const unsigned jobs : threadCounts())
            EXPECT_EQ(outcome([&] { return kxhost::loadModelFile(path, jobs); }), message) << jobs << " threads";
        auto batch = kxhost::loadModelFiles({path}, 8);
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_FALSE(batch[0].model);
        EXPECT_EQ("error: " + batch[0].error, message);
        EXPECT_EQ(outcome([&] { return kxhost::parseModel(file.text, path, ModelReader::ParallelOnly, 8); }),
                  "error: " + path + ": the parallel reader gave up");
    }
}

}  // namespace
