// The protocol: frames cut out of any pieces, JSON-RPC errors with clear
// messages for everything malformed, and the requests besides the edits.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Framing.hpp"
#include "ServeSupport.hpp"
#include "kxhost/ModelEditor.hpp"
#include "plugin/RegistrationTable.hpp"

namespace {

using kxtest::Json;
using vkcheck::serve::FrameParser;

std::vector<FrameParser::Frame> cut(const std::string& bytes, std::size_t piece) {
    FrameParser parser;
    std::vector<FrameParser::Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        parser.feed(std::string_view(bytes).substr(at, piece));
        for (auto frame = parser.next(); frame.kind != FrameParser::Frame::Kind::None; frame = parser.next())
            frames.push_back(std::move(frame));
    }
    return frames;
}

TEST(Framing, FramesComeOutWholeWhateverPiecesTheBytesComeIn) {
    const std::string stream = vkcheck::serve::frame(R"({"a":1})") + "Content-Type: application/json\r\n" +
                               vkcheck::serve::frame("{\"b\":\"\xc3\xa4\"}") + vkcheck::serve::frame("");
    for (std::size_t piece : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        const auto frames = cut(stream, piece);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].body, R"({"a":1})");
        EXPECT_EQ(frames[1].body, "{\"b\":\"\xc3\xa4\"}");
        EXPECT_EQ(frames[2].body, "");
    }
}

TEST(Framing, BadHeadersAreErrorsAndTheNextFrameIsStillRead) {
    const struct {
        const char* header;
        const char* message;
    } cases[] = {
        {"Content-Type: x\r\n\r\n", "no Content-Length"},
        {"Content-Length: 12x\r\n\r\n", "not a decimal byte count"},
        {"Content-Length: -1\r\n\r\n", "not a decimal byte count"},
        {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n", "twice"},
        {"garbage\r\n\r\n", "is not 'Name: value'"},
        {"Content-Length: 99999999999\r\n\r\n", "over the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const auto frames = cut(std::string(c.header) + vkcheck::serve::frame("{}"), 3);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].kind, FrameParser::Frame::Kind::Error);
        EXPECT_NE(frames[0].error.find(c.message), std::string::npos) << frames[0].error;
        EXPECT_EQ(frames[1].kind, FrameParser::Frame::Kind::Message);
        EXPECT_EQ(frames[1].body, "{}");
    }
    // A header that never ends is dropped once it passes the limit.
    FrameParser parser;
    parser.feed(std::string(FrameParser::kMaxHeader + 1, 'x'));
    EXPECT_EQ(parser.next().kind, FrameParser::Frame::Kind::Error);
    EXPECT_EQ(parser.pending(), 0u);
}

class Protocol : public ::testing::Test {
protected:
    void SetUp() override { client_.result("initialize"); }
    kxtest::ServeClient client_;
};

TEST_F(Protocol, MalformedMessagesGetErrorsAndTheServerGoesOn) {
    const struct {
        std::string bytes;
        int code;
        const char* message;
    } cases[] = {
        {vkcheck::serve::frame("{not json"), -32700, "not JSON"},
        {"Content-Length: x\r\n\r\n", -32700, "malformed frame"},
        {vkcheck::serve::frame("[1,2]"), -32600, "batches"},
        {vkcheck::serve::frame("17"), -32600, "a JSON object"},
        {vkcheck::serve::frame(R"({"jsonrpc":"1.0","id":1,"method":"shutdown"})"), -32600, "\"2.0\""},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1})"), -32600, "method"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":{},"method":"x"})"), -32600, "id"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/nothing"})"), -32601, "no such method"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/open","params":[1]})"), -32602, "params"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/open","params":{}})"), -32602, "file"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/open","params":{"file":"/no/such.json"}})"),
         -32602, "/no/such.json"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/open","params":{"model":{"blocks":[]}}})"),
         -32602, "missing required member \"name\""},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"model/edit","params":{"model":"m9","edits":[]}})"),
         -32001, "no open model"},
        {vkcheck::serve::frame(R"({"jsonrpc":"2.0","id":1,"method":"initialize"})"), -32600, "initialized already"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto answers = client_.bytes(c.bytes);
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].contains("error")) << answers[0].dump();
        EXPECT_EQ(answers[0]["error"]["code"], c.code) << answers[0].dump();
        EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find(c.message), std::string::npos)
            << answers[0].dump();
    }
    // Still serving; notifications get no answer, not even for unknown methods.
    EXPECT_TRUE(client_.bytes(vkcheck::serve::frame(R"({"jsonrpc":"2.0","method":"$/cancelRequest"})")).empty());
    EXPECT_TRUE(client_.bytes(vkcheck::serve::frame(R"({"jsonrpc":"2.0","method":"nothing/here"})")).empty());
    EXPECT_EQ(client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}})["blocks"], 46);
}

TEST_F(Protocol, BadEditsNameTheEditAndChangeNothing) {
    const Json opened = client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    const std::string before = kxhost::modelToJson(client_.server().workspace("m1")->model());
    const double controller = client_.result("model/blocks", {{"model", "m1"}, {"depth", 0}})["blocks"][0]["handle"];
    const Json rename = {{"op", "rename"}, {"block", "demo/Plant-A"}, {"name", "first"}};
    const struct {
        Json edit;
        int code;
        const char* message;
    } cases[] = {
        {Json{{"op", "explode"}, {"block", controller}}, -32602, "edits[1] (explode).op: unknown edit \"explode\""},
        {Json{{"op", "rename"}, {"block", controller}}, -32602, "edits[1] (rename): missing \"name\""},
        {Json{{"op", "rename"}, {"block", 1e12}, {"name", "x"}}, -32003, "no block with handle"},
        {Json{{"op", "rename"}, {"block", "demo/None"}, {"name", "x"}}, -32003, "no block 'demo/None'"},
        {Json{{"op", "move"}, {"block", controller}, {"parent", "demo/Controller"}}, -32003, "cannot move below itself"},
        {Json{{"op", "removeParam"}, {"block", controller}, {"name", "Nope"}}, -32003, "has no parameter 'Nope'"},
        {Json{{"op", "setIntParam"}, {"block", controller}, {"number", 1}, {"value", 5000000000}}, -32602, "32-bit"},
        {Json{{"op", "add"}, {"parent", controller}, {"block", {{"name", "x"}}}}, -32003, "missing required member"},
        {Json{{"op", "setGraphics"}, {"block", controller}, {"graphics", 3}}, -32602, "expected an object or null"},
        {Json{{"op", "remove"}, {"block", controller}}, 0, nullptr},  // fine on its own; the next edit names a child
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit.dump());
        Json edits = Json::array({rename, c.edit});
        if (!c.message) edits.push_back({{"op", "rename"}, {"block", "demo/Controller/in_speed"}, {"name", "y"}});
        const Json response = client_.request("model/edit", {{"model", "m1"}, {"edits", edits}});
        ASSERT_TRUE(response.contains("error")) << response.dump();
        if (c.message) {
            EXPECT_EQ(response["error"]["code"], c.code);
            EXPECT_NE(response["error"]["message"].get<std::string>().find(c.message), std::string::npos)
                << response["error"]["message"];
        } else {
            EXPECT_NE(response["error"]["message"].get<std::string>().find("edits[2] (rename)"), std::string::npos);
        }
        EXPECT_TRUE(client_.notes().empty());
        EXPECT_EQ(kxhost::modelToJson(client_.server().workspace("m1")->model()), before);
    }
    EXPECT_EQ(client_.result("model/findings", {{"model", "m1"}})["findings"], opened["findings"]);
}

TEST_F(Protocol, AConfigurationTypeOutsideThe32BitRangeIsRefusedAsGivenNeverWrapped) {
    const struct {
        Json type;
        const char* message;
    } cases[] = {
        {Json(2147483648u), "configurationType: 2147483648 is outside the 32-bit integer range"},
        {Json(4294967296u), "configurationType: 4294967296 is outside the 32-bit integer range"},  // would wrap to 0
        {Json(-2147483649), "configurationType: -2147483649 is outside the 32-bit integer range"},
        {Json(18446744073709551615u), "configurationType: 18446744073709551615 is outside"},
        {Json(1.5), "configurationType: expected a 32-bit integer"},
        {Json(7), "--config-type 7: "},  // in range, but the configuration defines no such type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type.dump());
        const Json response = client_.request("configuration/set", {{"configurationType", c.type}});
        ASSERT_TRUE(response.contains("error")) << response.dump();
        EXPECT_EQ(response["error"]["code"], -32602);
        EXPECT_NE(response["error"]["message"].get<std::string>().find(c.message), std::string::npos)
            << response["error"]["message"];
    }
}

TEST_F(Protocol, ARenameNotifiesTheSubtreesNewPathsAndFindingsOfASubtreeAreItsOwn) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    const Json below = client_.result("model/findings", {{"model", "m1"}, {"block", "demo/Controller"}});
    ASSERT_FALSE(below["findings"].empty());
    for (const Json& finding : below["findings"])
        EXPECT_EQ(finding["block"].get<std::string>().rfind("demo/Controller", 0), 0u);

    const Json answer = client_.result(
        "model/edit", {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", "demo/Controller"}, {"name", "Ctl"}}}}});
    ASSERT_EQ(client_.notes().size(), 1u);
    const Json& note = client_.notes()[0]["params"];
    EXPECT_EQ(note["model"], "m1");
    // Every finding below moved to the new path: it went under the old one and came under the new one.
    std::size_t moved = 0;
    for (const Json& gone : note["removed"]) {
        if (gone["block"] == "demo/Controller") continue;
        ++moved;
        EXPECT_EQ(gone["block"].get<std::string>().rfind("demo/Controller/", 0), 0u);
    }
    for (const Json& came : note["added"])
        EXPECT_EQ(came["block"].get<std::string>().rfind("demo/Ctl", 0), 0u) << came.dump();
    EXPECT_GE(moved, below["findings"].size() - 3);
    EXPECT_EQ(answer["added"], note["added"].size());
    EXPECT_EQ(answer["removed"], note["removed"].size());
    // The report fields of the JSON report, and the server's ID.
    const Json& first = note["added"][0];
    for (const char* field : {"id", "checkId", "resultId", "checkAlgoId", "block", "handle", "status", "checkType",
                              "description", "statusText", "recommendedAction", "diagnostic", "help"})
        EXPECT_TRUE(first.contains(field)) << field;
}

TEST_F(Protocol, SaveWritesTheEditedModelAndCloseForgetsIt) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}});
    const Json added = client_.result(
        "model/edit", {{"model", "m1"},
                       {"edits", {{{"op", "add"}, {"parent", nullptr}, {"block", {{"name", "new"}, {"type", "Gain"}, {"typeCode", 5}}}}}}});
    ASSERT_TRUE(added["results"][0]["handle"].is_number());
    const auto file = std::filesystem::temp_directory_path() / "kx-serve-save.json";
    const Json saved = client_.result("model/save", {{"model", "m1"}, {"file", file.string()}});
    EXPECT_EQ(saved["blocks"], 47);
    const auto reread = kxhost::loadModelFile(file.string());
    EXPECT_EQ(kxhost::modelToJson(*reread), kxhost::modelToJson(client_.server().workspace("m1")->model()));
    std::filesystem::remove(file);
    const Json failed = client_.request("model/save", {{"model", "m1"}, {"file", "/no/folder/x.json"}});
    EXPECT_NE(failed["error"]["message"].get<std::string>().find("/no/folder/x.json"), std::string::npos);

    client_.result("model/close", {{"model", "m1"}});
    EXPECT_EQ(client_.request("model/findings", {{"model", "m1"}})["error"]["code"], -32001);
}

TEST(ProtocolLifecycle, RequestsWaitForInitializeAndEndWithShutdownAndExit) {
    kxtest::ServeClient client;
    EXPECT_EQ(client.request("model/open", {{"file", KXTEST_DEMO_MODEL}})["error"]["code"], -32002);
    const Json failed = client.request("initialize", {{"catalogs", "/no/catalogs"}});
    EXPECT_NE(failed["error"]["message"].get<std::string>().find("/no/catalogs"), std::string::npos);
    const Json init = client.result("initialize");
    EXPECT_EQ(init["checks"].size(), kRegistrationTableSize);
    EXPECT_FALSE(init["rules"].empty());
    EXPECT_TRUE(client.result("shutdown").is_null());
    EXPECT_EQ(client.request("model/open", {{"file", KXTEST_DEMO_MODEL}})["error"]["code"], -32600);
    EXPECT_FALSE(client.server().exited());
    client.bytes(vkcheck::serve::frame(R"({"jsonrpc":"2.0","method":"exit"})"));
    EXPECT_TRUE(client.server().exited());
    EXPECT_EQ(client.server().exitCode(), 0);
}

// A bundle whose rules.json is refused is not kept half-loaded: asked again,
// the server refuses it again, and another bundle can still be loaded.
TEST(ProtocolLifecycle, ABundleWhoseRulesAreRefusedIsNotKept) {
    kxtest::ServeClient client;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Json failed = client.request("initialize", {{"plugin", KXTEST_BAD_RULES_BUNDLE}});
        ASSERT_TRUE(failed.contains("error")) << "attempt " << attempt;
        const std::string message = failed["error"]["message"];
        EXPECT_NE(message.find(std::string("bundle ") + KXTEST_BAD_RULES_BUNDLE + ": rules.json: key \"checks[0]/reads[1]\""),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(client.result("initialize")["checks"].size(), kRegistrationTableSize);
}

}  // namespace
