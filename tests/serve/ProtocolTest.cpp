// The protocol: frames cut out of any pieces, JSON-RPC errors with clear
// messages for everything malformed, and the requests besides the edits.

#include <cstdint>
#include <filesystem>
#include <new>
#include <regex>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostileFrames.hpp"
#include "ServeSupport.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/ModelWriter.hpp"
#include "plugin/RegistrationTable.hpp"
#include "serve/Framing.hpp"
#include "support/Demo.hpp"

namespace {

using kxtest::Json;
using vkcheck::serve::FrameParser;

/// A frame as the parser gave it, its body copied out before the parser moves on.
struct Cut {
    FrameParser::Frame::Kind kind;
    std::string body;
    // The reason a frame was refused. Tests search it for a phrase rather than comparing the whole
    // text, and print it when a Message was expected but an Error came.
    std::string error;
};

// Feeds `bytes` in steps of `piece` and takes out every finished frame after each step, so one
// feed may yield none, one or several. `piece` must be at least 1, or the loop would never
// advance. The last step may be shorter, because substr() stops at the end of the text.
std::vector<Cut> cut(const std::string& bytes, std::size_t piece, std::size_t maxBody = FrameParser::kDefaultMaxBody) {
    FrameParser parser(maxBody);
    std::vector<Cut> frames;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // Empty the parser before the next feed. The loop ends on kind None and not on an empty
        // body, since a frame of length 0 is a real Message.
        parser.feed(std::string_view(bytes).substr(at, piece));
        for (auto frame = parser.next(); frame.kind != FrameParser::Frame::Kind::None; frame = parser.next())
            frames.push_back({frame.kind, std::string(frame.body), frame.error});
    }
    return frames;
}

// Six messages are strung together and read back at four step sizes. Steps of 1, 2 and 7 bytes
// split header names, line ends and the two bytes of the non-ASCII letter; a step of 1000 hands
// over the whole stream at once. The result must be the same each time, so no outcome may depend
// on where a read happened to end.
TEST(Framing, FramesComeOutWholeWhateverPiecesTheBytesComeIn) {
    const std::string stream = vkcheck::serve::frame(R"({"a":1})") + "Content-Type: application/json\r\n" +
                               vkcheck::serve::frame("{\"b\":\"\xc3\xa4\"}") + vkcheck::serve::frame("") +
                               // Header lines ended by LF alone, or mixed, as many clients send them;
                               // a stray line end between frames is nothing.
                               "Content-Length: 2\n\n{}" + "\r\nContent-Type: x\nContent-Length: 3\r\n\n[1]" +
                               "\nContent-Length: 1\n\r\n7";
    for (std::size_t piece : {1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(piece);
        const auto frames = cut(stream, piece);
        ASSERT_EQ(frames.size(), 6u);
        for (const Cut& frame : frames) EXPECT_EQ(frame.kind, FrameParser::Frame::Kind::Message) << frame.error;
        EXPECT_EQ(frames[0].body, R"({"a":1})");
        // The length counts bytes and not characters: the letter takes two bytes, which makes this
        // body 10 bytes long. A count of characters would cut it one byte short and put the
        // following frame out of step.
        EXPECT_EQ(frames[1].body, "{\"b\":\"\xc3\xa4\"}");
        EXPECT_EQ(frames[2].body, "");
        EXPECT_EQ(frames[3].body, "{}");
        EXPECT_EQ(frames[4].body, "[1]");
        EXPECT_EQ(frames[5].body, "7");
    }
}

// Each bad text is followed directly by one good frame, and exactly two results are expected: the
// error and then the good message. A parser that reported the junk body as a second error, or
// swallowed the good frame while skipping, would fail the count.
TEST(Framing, ABadFrameIsOneErrorAndTheStreamStaysInStep) {
    // Each bad frame comes with its body, which must not be taken for the next frame.
    const struct {
        // What precedes the good frame. The junk body is 10 bytes long, so `Content-Length: 10`
        // would fit it; the header is refused for its other line. The 20-digit length exceeds what
        // 64 bits can hold and so is reported as no byte count, while the 11-digit one is a number
        // that is merely over the limit.
        std::string bad;
        // A phrase that must occur in the error. It tells the reasons for refusal apart, which the
        // kind Error alone does not.
        const char* message;
    } cases[] = {
        {"Content-Type: x\r\n\r\n{\"junk\":1}", "no Content-Length"},
        {"Content-Length: abc\r\n\r\n{\"junk\":1}", "not a decimal byte count"},
        {"Content-Length: 12x\r\n\r\n{\"junk\":1}", "not a decimal byte count"},
        {"Content-Length: -1\r\n\r\n{\"junk\":1}", "not a decimal byte count"},
        {"Content-Length: 10\r\nContent-Length: 10\r\n\r\n{\"junk\":1}", "twice"},
        {"Content-Length: 10\r\ncontent-length: 3\r\n\r\n{\"junk\":1}", "twice"},
        {"Content-Length: 10\r\nContent-Length: x\r\n\r\n{\"junk\":1}", "twice"},
        {"Content-Length: 10\r\ngarbage\r\n\r\n{\"junk\":1}", "is not 'Name: value'"},
        {"garbage\r\n\r\n{\"junk\":1}", "is not 'Name: value'"},
        {"garbage\n\n", "is not 'Name: value'"},
        {"xyz", "no Content-Length"},  // glued to the next header
        {"Content-Length: 99999999999\r\n\r\n", "over the limit"},  // no body: no request is that long
        {"Content-Length: 99999999999999999999\r\n\r\n", "not a decimal byte count"},
        {"Content-Length: 300\r\n\r\n" + std::string(300, '['), "over the limit of 256 bytes"},
        {std::string(FrameParser::kMaxHeader + 10, 'x'), "no end of header"},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters, since some cases are hundreds of bytes or longer.
        SCOPED_TRACE(c.bad.substr(0, 80));
        for (std::size_t piece : {1u, 3u, 1000u}) {
            SCOPED_TRACE(piece);
            // The body limit of 256 is small enough for the case of 300 brackets to pass it, and
            // still leaves room for the good frame's 7 bytes.
            const auto frames = cut(c.bad + vkcheck::serve::frame(R"({"a":1})"), piece, 256);
            ASSERT_EQ(frames.size(), 2u);
            EXPECT_EQ(frames[0].kind, FrameParser::Frame::Kind::Error);
            EXPECT_NE(frames[0].error.find(c.message), std::string::npos) << frames[0].error;
            EXPECT_EQ(frames[1].kind, FrameParser::Frame::Kind::Message) << frames[1].error;
            EXPECT_EQ(frames[1].body, R"({"a":1})");
        }
    }
}

// Checks memory use rather than results: bytes that can no longer become a message must be dropped
// as they arrive, so a peer cannot make the buffer grow by sending more of them.
TEST(Framing, NeitherARefusedBodyNorGarbageIsHeld) {
    FrameParser parser(1024);
    parser.feed("Content-Length: 1000000\r\n\r\n");
    // The refusal comes from the header alone, before any byte of the body has been fed.
    EXPECT_EQ(parser.next().kind, FrameParser::Frame::Kind::Error);
    // 100 pieces of 10000 bytes are exactly the 1000000 bytes announced, so the skip ends with the
    // last piece and the frame fed next is read as a frame. Change one number and the other two
    // must follow. No second error may be reported along the way.
    for (int i = 0; i < 100; ++i) {
        parser.feed(std::string(10000, '['));
        EXPECT_EQ(parser.next().kind, FrameParser::Frame::Kind::None);
        EXPECT_EQ(parser.pending(), 0u);
    }
    parser.feed(vkcheck::serve::frame("{}"));
    EXPECT_EQ(parser.next().body, "{}");

    // A header that never ends is dropped once it passes the limit; so is what follows, up to a length.
    parser.feed(std::string(FrameParser::kMaxHeader + 1, 'x'));
    EXPECT_EQ(parser.next().kind, FrameParser::Frame::Kind::Error);
    // The error for an endless header is given once; the million bytes that follow are part of the
    // same garbage and yield nothing.
    for (int i = 0; i < 100; ++i) {
        parser.feed(std::string(10000, 'x'));
        EXPECT_EQ(parser.next().kind, FrameParser::Frame::Kind::None);
        // Unlike the skipped body above, a short tail may stay in the buffer here. It has to stay
        // under 16 bytes however much is fed.
        EXPECT_LT(parser.pending(), 16u);
    }
}

// Gives each test its own client with a server that has already been initialized. GoogleTest
// builds a new fixture object per test, so model IDs start over and the first model a test opens
// is "m1".
class Protocol : public ::testing::Test {
protected:
    void SetUp() override { client_.result("initialize"); }
    kxtest::ServeClient client_;
};

// Sends raw bytes, so both the framing and the message checks are passed through. All cases go to
// the same server, and each must be answered exactly once. The codes from -32700 to -32600 are
// those of JSON-RPC 2.0; -32001 is the server's own code for a model that is not open.
TEST_F(Protocol, MalformedMessagesGetErrorsAndTheServerGoesOn) {
    const struct {
        // Complete bytes as they go over the wire, with the frame header included. One case is a
        // bad header without a body, and the next case follows it in the same stream.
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
    // The order matters in one respect: the request with version "1.0" asks for a shutdown. If it
    // were carried out despite its version, the cases after it would be refused as coming after a
    // shutdown.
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
    // A message without an `id` is a notification, and JSON-RPC forbids answering it; the same
    // method sent with an `id` would get -32601.
    EXPECT_TRUE(client_.bytes(vkcheck::serve::frame(R"({"jsonrpc":"2.0","method":"nothing/here"})")).empty());
    EXPECT_EQ(client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}})["blocks"], kxtest::kDemoBlocks);
}

// A batch of edits is all or nothing. Each batch begins with a rename that would succeed, so the
// failure always comes after a change that has to be undone. The model's text, the notifications
// and the findings are then checked for traces of it.
TEST_F(Protocol, BadEditsNameTheEditAndChangeNothing) {
    const Json opened = client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    // The whole model as text, taken before the first edit. Comparing it later catches any
    // difference that the writer puts out, not just a changed name.
    const std::string before = kxhost::modelToJson(client_.server().workspace("m1")->model());
    // Depth 0 lists the top-level blocks, and the first of them is demo/Controller. Its handle
    // lets the cases name the block by number as well as by path.
    const double controller = client_.result("model/blocks", {{"model", "m1"}, {"depth", 0}})["blocks"][0]["handle"];
    // The valid first edit. It takes index 0, which is why the messages below speak of edits[1].
    const Json rename = {{"op", "rename"}, {"block", "demo/Plant-A"}, {"name", "first"}};
    const struct {
        Json edit;
        int code;
        // Null marks the one case whose own edit is valid; `code` is not looked at then.
        const char* message;
    } cases[] = {
        {Json{{"op", "explode"}, {"block", controller}}, -32602, "edits[1].op: unknown edit \"explode\" (rename, "},
        {Json{{"op", "rename"}, {"block", controller}}, -32602, "edits[1]: missing \"name\" (op \"rename\")"},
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
        // Removing Controller takes its children with it, so a third edit that names in_speed
        // fails at index 2. The edits of a batch therefore see the effect of those before them,
        // and a removal must be undone as well as the rename.
        if (!c.message) edits.push_back({{"op", "rename"}, {"block", "demo/Controller/in_speed"}, {"name", "y"}});
        const Json response = client_.request("model/edit", {{"model", "m1"}, {"edits", edits}});
        ASSERT_TRUE(response.contains("error")) << response.dump();
        if (c.message) {
            EXPECT_EQ(response["error"]["code"], c.code);
            EXPECT_NE(response["error"]["message"].get<std::string>().find(c.message), std::string::npos)
                << response["error"]["message"];
        } else {
            EXPECT_NE(response["error"]["message"].get<std::string>().find("edits[2].block: model m1 has no block 'demo/Controller/in_speed' (op \"rename\")"), std::string::npos);
        }
        // A refused batch must not announce findings either, or a client that follows the
        // notifications would drift away from the server.
        EXPECT_TRUE(client_.notes().empty());
        EXPECT_EQ(kxhost::modelToJson(client_.server().workspace("m1")->model()), before);
    }
    // Whole findings are compared, so their IDs must have survived the refused batches too.
    EXPECT_EQ(client_.result("model/findings", {{"model", "m1"}})["findings"], opened["findings"]);
}

// Compares messages in full, where the tests above look for a phrase. A message is built from the
// method, then the path to the bad value, then what was expected. For types [1, 2, "x"] in the
// second edit the path is edits[1].types[2], counted from 0. Once the edit's op is known it is
// added in brackets at the end.
TEST_F(Protocol, BadParamsAreAnsweredWithTheirExactPlace) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}});
    const double controller = client_.result("model/blocks", {{"model", "m1"}, {"depth", 0}})["blocks"][0]["handle"];
    const Json fine = {{"op", "rename"}, {"block", "demo/Plant-A"}, {"name", "first"}};
    // Puts the edit under test behind a valid one, so a message that always said edits[0] would
    // not pass. The valid rename needs demo/Plant-A to exist, so it also depends on the refused
    // requests before it having left no rename behind.
    auto edits = [&](Json edit) { return Json{{"model", "m1"}, {"edits", Json::array({fine, std::move(edit)})}}; };
    const struct {
        const char* method;
        Json params;
        // -32602 is for a parameter of the wrong shape, -32003 for a well-formed edit that names a
        // block the model does not have.
        int code;
        std::string message;
    } cases[] = {
        {"model/open", Json{{"model", 3}}, -32602, "model/open: model: expected a model object or its JSON text"},
        {"model/open", Json{{"file", 3}}, -32602, "model/open: file: expected a text"},
        {"model/findings", Json::object(), -32602, "model/findings: model: expected a model ID (a text)"},
        {"model/findings", Json{{"model", "m1"}, {"block", true}}, -32602,
         "model/findings: block: expected a block handle (a number) or a full path (a text)"},
        {"model/blocks", Json{{"model", "m1"}, {"depth", -1}}, -32602, "model/blocks: depth: expected a non-negative integer"},
        {"model/save", Json{{"model", "m1"}}, -32602, "model/save: missing \"file\""},
        {"model/save", Json{{"model", "m1"}, {"file", ""}}, -32602, "model/save: file: expected a non-empty text"},
        {"configuration/set", Json{{"configurationType", "x"}}, -32602,
         "configuration/set: configurationType: expected a 32-bit integer"},
        {"model/edit", Json{{"model", "m1"}}, -32602, "model/edit: missing \"edits\""},
        {"model/edit", Json{{"model", "m1"}, {"edits", Json::object()}}, -32602, "model/edit: edits: expected a list of edits"},
        {"model/edit", edits(7), -32602, "model/edit: edits[1]: expected an object"},
        {"model/edit", edits({{"op", 3}}), -32602, "model/edit: edits[1].op: expected a text"},
        {"model/edit", edits({{"op", "rename"}, {"block", Json::object()}, {"name", "x"}}), -32602,
         "model/edit: edits[1].block: expected a block handle (a number) or a full path (a text) (op \"rename\")"},
        {"model/edit", edits({{"op", "setParam"}, {"block", controller}, {"name", "Gain"}, {"value", 2}}), -32602,
         "model/edit: edits[1].value: expected a text (op \"setParam\")"},
        {"model/edit", edits({{"op", "setCompiledTypes"}, {"block", controller}, {"types", {1, 2, "x"}}}), -32602,
         "model/edit: edits[1].types[2]: expected a 32-bit integer (op \"setCompiledTypes\")"},
        {"model/edit", edits({{"op", "setGraphics"}, {"block", controller}, {"graphics", {{"namePlacement", 1.5}}}}),
         -32602, "model/edit: edits[1].graphics.namePlacement: expected a 32-bit integer (op \"setGraphics\")"},
        {"model/edit", edits({{"op", "setPort"}, {"block", controller}, {"port", {{"composite", "no"}}}}), -32602,
         "model/edit: edits[1].port.composite: expected a boolean (op \"setPort\")"},
        {"model/edit", edits({{"op", "move"}, {"block", controller}, {"index", -1}}), -32602,
         "model/edit: edits[1].index: expected a non-negative integer (op \"move\")"},
        {"model/edit", edits({{"op", "move"}, {"block", controller}, {"parent", "demo/None"}}), -32003,
         "model/edit: edits[1].parent: model m1 has no block 'demo/None' (op \"move\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params.dump());
        const Json response = client_.request(c.method, c.params);
        ASSERT_TRUE(response.contains("error")) << response.dump();
        EXPECT_EQ(response["error"]["code"], c.code);
        EXPECT_EQ(response["error"]["message"], c.message);
    }
}

// The type must be checked at its full width before it is narrowed. 2147483648 and -2147483649 lie
// one step outside the range at either end, and 18446744073709551615 is the largest unsigned
// 64-bit value, which a signed reading would turn into -1. The message has to repeat the number as
// it was sent.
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
        // A refusal does not end the session, so all the cases can use one client.
        const Json response = client_.request("configuration/set", {{"configurationType", c.type}});
        ASSERT_TRUE(response.contains("error")) << response.dump();
        EXPECT_EQ(response["error"]["code"], -32602);
        EXPECT_NE(response["error"]["message"].get<std::string>().find(c.message), std::string::npos)
            << response["error"]["message"];
    }
}

// Findings carry the path of their block, so renaming a block changes the findings of everything
// below it. The notification must therefore take away those under the old path and add them again
// under the new one.
TEST_F(Protocol, ARenameNotifiesTheSubtreesNewPathsAndFindingsOfASubtreeAreItsOwn) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    const Json below = client_.result("model/findings", {{"model", "m1"}, {"block", "demo/Controller"}});
    // Without this the loop below could pass by having nothing to look at.
    ASSERT_FALSE(below["findings"].empty());
    for (const Json& finding : below["findings"])
        EXPECT_EQ(finding["block"].get<std::string>().rfind("demo/Controller", 0), 0u);

    const Json answer = client_.result(
        "model/edit", {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", "demo/Controller"}, {"name", "Ctl"}}}}});
    // One edit request gives one notification, whatever the number of findings that change.
    ASSERT_EQ(client_.notes().size(), 1u);
    const Json& note = client_.notes()[0]["params"];
    EXPECT_EQ(note["model"], "m1");
    // Every finding below moved to the new path: it went under the old one and came under the new one.
    std::size_t moved = 0;
    for (const Json& gone : note["removed"]) {
        // Findings of the renamed block itself are left out of the count, as `moved` is about the
        // blocks below it. All others must have a path that goes on after the slash.
        if (gone["block"] == "demo/Controller") continue;
        ++moved;
        EXPECT_EQ(gone["block"].get<std::string>().rfind("demo/Controller/", 0), 0u);
    }
    for (const Json& came : note["added"])
        EXPECT_EQ(came["block"].get<std::string>().rfind("demo/Ctl", 0), 0u) << came.dump();
    // `below` also holds the findings of Controller itself, which `moved` does not count; the 3
    // allows for them. The sizes are unsigned, so the demo model has to give at least three
    // findings here.
    EXPECT_GE(moved, below["findings"].size() - 3);
    // The answer to the edit carries only counts, while the notification carries the findings
    // themselves; the two must agree.
    EXPECT_EQ(answer["added"], note["added"].size());
    EXPECT_EQ(answer["removed"], note["removed"].size());
    // The report fields of the JSON report, and the server's ID.
    const Json& first = note["added"][0];
    for (const char* field : {"id", "checkId", "resultId", "checkAlgoId", "block", "handle", "status", "checkType",
                              "description", "statusText", "recommendedAction", "diagnostic", "help"})
        EXPECT_TRUE(first.contains(field)) << field;
}

// A location points at the block's name in the file the model was read from. It is present while
// that name still stands there, and null for a model sent inline or after a rename.
TEST_F(Protocol, FindingsOfAFileModelAreLocatedAndThoseOfAnInlineModelOrARenamedBlockAreNot) {
    const Json opened = client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    ASSERT_FALSE(opened["findings"].empty());
    std::size_t torque = 0;
    for (const Json& finding : opened["findings"]) {
        EXPECT_TRUE(finding["location"].is_object()) << finding.dump();
        if (finding["block"] != "demo/Controller/in__torque") continue;
        ++torque;
        // "in__torque" with its quotes on line 23 of the demo model, from column 19.
        EXPECT_EQ(finding["location"], (Json{{"line", 23}, {"column", 19}, {"endLine", 23}, {"endColumn", 31}}));
    }
    // Ensures that the exact comparison above was made at least once.
    EXPECT_GT(torque, 0u);

    // A renamed block's name no longer stands in the file as read.
    const std::string block = opened["findings"][0]["block"];
    // The new name keeps a double underscore so that the block still has a finding after the
    // rename; with a clean name there might be no location to look at.
    client_.result("model/edit", {{"model", "m1"}, {"edits", {{{"op", "rename"}, {"block", block}, {"name", "x__y"}}}}});
    ASSERT_EQ(client_.notes().size(), 1u);
    std::size_t renamed = 0;
    for (const Json& came : client_.notes()[0]["params"]["added"]) {
        // The finding is matched by handle, because the rename changed the block's path but not
        // its handle.
        if (came["handle"] != opened["findings"][0]["handle"]) continue;
        ++renamed;
        EXPECT_TRUE(came["location"].is_null()) << came.dump();
    }
    EXPECT_GT(renamed, 0u) << "the new name breaks a naming rule";

    // The inline model also has a name with a double underscore, so that it is sure to have
    // findings. The `location` field must still be readable as null.
    const Json inline_ = client_.result(
        "model/open", {{"model", {{"name", "i"}, {"blocks", {{{"name", "a__b"}, {"type", "Gain"}, {"typeCode", 5}}}}}}});
    ASSERT_FALSE(inline_["findings"].empty());
    for (const Json& finding : inline_["findings"]) EXPECT_TRUE(finding["location"].is_null()) << finding.dump();
}

// Follows one model through its life: open, add a block, save, read back, close. The file is
// compared with the model in the server's memory, so the edit must have reached both.
TEST_F(Protocol, SaveWritesTheEditedModelAndCloseForgetsIt) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}});
    // A null parent puts the new block at the top level. The `results` list gives the handle for
    // the block just created, which the client could not know otherwise.
    const Json added = client_.result(
        "model/edit", {{"model", "m1"},
                       {"edits", {{{"op", "add"}, {"parent", nullptr}, {"block", {{"name", "new"}, {"type", "Gain"}, {"typeCode", 5}}}}}}});
    ASSERT_TRUE(added["results"][0]["handle"].is_number());
    const auto file = std::filesystem::temp_directory_path() / "kx-serve-save.json";
    const Json saved = client_.result("model/save", {{"model", "m1"}, {"file", file.string()}});
    EXPECT_EQ(saved["blocks"], kxtest::kDemoBlocks + 1);
    const auto reread = kxhost::loadModelFile(file.string());
    // Both models go through the same writer, so equal text means that nothing the writer puts out
    // was lost between saving and loading.
    EXPECT_EQ(kxhost::modelToJson(*reread), kxhost::modelToJson(client_.server().workspace("m1")->model()));
    std::filesystem::remove(file);
    // Saving into a folder that does not exist must give an error that names the file, and leaves
    // the model open for the close below.
    const Json failed = client_.request("model/save", {{"model", "m1"}, {"file", "/no/folder/x.json"}});
    EXPECT_NE(failed["error"]["message"].get<std::string>().find("/no/folder/x.json"), std::string::npos);

    client_.result("model/close", {{"model", "m1"}});
    EXPECT_EQ(client_.request("model/findings", {{"model", "m1"}})["error"]["code"], -32001);
}

// One client goes through every failure in turn, then initializes normally. Each message must
// begin with the parameter behind the failed part: an unknown locale is reported under `catalogs`,
// and a configuration type that is not defined under `configuration`.
TEST(ProtocolLifecycle, AFailedInitializeNamesTheParameterOfThePartThatFailedAndLeavesNothingInTheWay) {
    const std::string fixtures = KX_FIXTURES_DIR;  // no guideline package below it
    const struct {
        Json params;
        int code;
        std::string message;
    } cases[] = {
        {{{"catalogs", "/no/catalogs"}}, -32602, "initialize: catalogs: /no/catalogs"},
        {{{"locale", "xx"}}, -32602, "initialize: catalogs: --locale xx: no message catalog for this locale"},
        {{{"configuration", "/no/config.json"}}, -32602, "initialize: configuration: /no/config.json"},
        {{{"configuration", {{"configurations", 5}}}}, -32602, "initialize: configuration: the inline configuration"},
        {{{"configurationType", 7}}, -32602, "initialize: configuration: --config-type 7: "},
        {{{"plugin", "/no/plugin.so"}}, -32803, "initialize: plugin: bundle /no/plugin.so"},
        {{{"root", fixtures}}, -32803, "initialize: plugin: bundle " KXTEST_PLUGIN " registered no check"},
    };
    kxtest::ServeClient client;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        const Json answer = client.request("initialize", c.params);
        ASSERT_TRUE(answer.contains("error")) << answer.dump();
        EXPECT_EQ(answer["error"]["code"], c.code);
        // Only the beginning is fixed, since rfind() from position 0 is a prefix test. The rest of
        // the message is free to vary.
        EXPECT_EQ(answer["error"]["message"].get<std::string>().rfind(c.message, 0), 0u) << answer["error"]["message"];
        // No session may be left over from the parts that did load, or the next initialize would
        // be refused as a second one. The -32002 below shows the same thing from the client's
        // side.
        EXPECT_EQ(client.server().session(), nullptr);
        EXPECT_EQ(client.request("model/open", {{"file", KXTEST_DEMO_MODEL}})["error"]["code"], -32002);
    }
    // A session with the full number of checks shows that neither the missing plugin nor the root
    // without a guideline package left its mark.
    EXPECT_EQ(client.result("initialize")["checks"].size(), kRegistrationTableSize);
}

/// The methods that the table of requests in docs/serve.md lists.
std::multiset<std::string> documentedMethods() {
    std::ifstream in(KXTEST_SERVE_DOC);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in functions
    // that return void.
    EXPECT_TRUE(in) << KXTEST_SERVE_DOC;
    // Captures what stands between the first pair of backticks, provided they open the row's first
    // cell: "| `model/open` | ..." gives model/open. The dashed line under the table's heading has
    // no backticks and so adds nothing.
    const std::regex row(R"(^\|\s*`([^`]+)`)");
    // A multiset keeps duplicates, so a method documented twice makes the comparison with the
    // server's list fail.
    std::multiset<std::string> methods;
    bool inTable = false;
    for (std::string line; std::getline(in, line);) {
        // Reading starts at the first table whose heading begins with a `method` column. Renaming
        // that column in the document leaves the result empty.
        if (line.rfind("| method |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable) continue;
        if (line.rfind('|', 0) != 0) break;  // the table ends
        std::smatch match;
        if (std::regex_search(line, match, row)) methods.insert(match[1].str());
    }
    return methods;
}

// Works in both directions: a method added to the server without a row in the document fails, and
// so does a row whose method is gone. The order of the rows does not matter.
TEST(ProtocolMethods, TheRequestsOfDocsServeMdAreTheServersMethods) {
    const std::vector<std::string> coded = vkcheck::serve::Server::methods();
    EXPECT_EQ(documentedMethods(), std::multiset<std::string>(coded.begin(), coded.end()));
}

// Calls each method without parameters on a server that was not initialized. The missing session
// must be noticed before the missing parameters, or the answer would be -32602 and not -32002.
TEST(ProtocolMethods, EveryMethodIsDispatchedAndOnlyTheLifecycleOnesComeBeforeInitialize) {
    const std::set<std::string> lifecycle{"initialize", "shutdown", "exit"};
    for (const std::string& method : vkcheck::serve::Server::methods()) {
        SCOPED_TRACE(method);
        // A new client per method, because initialize, shutdown and exit change the server's state
        // for whatever comes after them.
        kxtest::ServeClient client;
        const Json answer = client.request(method);
        if (lifecycle.count(method)) {
            EXPECT_TRUE(answer.contains("result")) << answer.dump();
        } else {
            EXPECT_EQ(answer["error"]["code"], -32002) << answer.dump();
        }
    }
    kxtest::ServeClient client;
    // An unknown name is reported as such even before initialize, so the name is looked up before
    // the session is asked for.
    EXPECT_EQ(client.request("model/nothing")["error"]["code"], -32601);
}

// Walks through the states in order: before initialize requests get -32002, after shutdown they
// get -32600, and only exit marks the server as ended. A failed initialize stays in the first
// state and may be repeated.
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
    for (const char* method : {"initialize", "shutdown"})  // nothing starts again
        EXPECT_EQ(client.request(method)["error"]["code"], -32600) << method;
    // Shutdown alone does not end the server; it waits for exit.
    EXPECT_FALSE(client.server().exited());
    client.bytes(vkcheck::serve::frame(R"({"jsonrpc":"2.0","method":"exit"})"));
    EXPECT_TRUE(client.server().exited());
    // The exit code is 0 because a shutdown came before the exit.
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
        // The message leads from the bundle to the file and on to the exact key, here the second
        // `reads` entry of the first check, counted from 0.
        EXPECT_NE(message.find(std::string("bundle ") + KXTEST_BAD_RULES_BUNDLE + ": rules.json: key \"checks[0].reads[1]\""),
                  std::string::npos)
            << message;
    }
    EXPECT_EQ(client.result("initialize")["checks"].size(), kRegistrationTableSize);
}

}  // namespace

namespace {

using kxtest::nested;
using kxtest::requestText;

// 1048576 bytes. The server's limit and the hostile frames are both set from this value, so the
// two cannot drift apart.
constexpr std::size_t kLimit = std::size_t{1} << 20;

// Each bad frame is sent in one go with a valid request right behind it. Two answers must come
// back in that order, and the second must give the findings of m1 unchanged, so a refused frame
// may cost neither the next request nor an open model.
TEST(HostileFrames, EachIsRefusedAndTheNextRequestGetsItsAnswer) {
    auto defaults = kxtest::shippedDefaults();
    defaults.maxRequestBytes = kLimit;
    kxtest::ServeClient client(defaults);
    client.result("initialize");
    const Json opened = client.result("model/open", {{"file", KXTEST_DEMO_MODEL}});

    std::vector<kxtest::HostileFrame> cases = kxtest::hostileFrames(kLimit);
    // A model whose blocks nest as deep as the format allows is no hostile frame.
    const std::string deepModel = R"({"name":"deep","blocks":[)" +
                                  nested(R"({"name":"b","type":"Subsystem","typeCode":139,"blocks":[)", "]}", 999, "") + "]}";
    // Code 0 means that a result is expected. At about 58 bytes a level, 999 levels come to
    // roughly 58 kB, far below the size limit, so only the depth is put to the test.
    cases.push_back({"blocks 999 levels deep",
                     vkcheck::serve::frame(requestText(15, "model/open", R"({"findings":false,"model":)" + deepModel + "}")),
                     0, 15, ""});
    // IDs for the valid requests start at 100 to keep them apart from the case above with ID 15,
    // so an answer cannot be mistaken for the other one.
    int next = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int valid = next++;
        const auto answers =
            client.bytes(c.bytes + vkcheck::serve::frame(requestText(valid, "model/findings", R"({"model":"m1"})")));
        ASSERT_EQ(answers.size(), 2u);
        if (c.code == 0) {
            // Only the first 300 characters are printed, since an answer may be very long.
            EXPECT_TRUE(answers[0].contains("result")) << answers[0].dump().substr(0, 300);
        } else {
            ASSERT_TRUE(answers[0].contains("error")) << answers[0].dump().substr(0, 300);
            EXPECT_EQ(answers[0]["error"]["code"], c.code);
            EXPECT_NE(answers[0]["error"]["message"].get<std::string>().find(c.message), std::string::npos)
                << answers[0]["error"]["message"];
        }
        EXPECT_EQ(answers[0]["id"], c.id);
        EXPECT_EQ(answers[1]["id"], valid);
        ASSERT_TRUE(answers[1].contains("result")) << answers[1].dump().substr(0, 300);
        EXPECT_EQ(answers[1]["result"]["findings"], opened["findings"]);
    }
}

// Uses the server without framing and supplies its output function, which can fail on demand. The
// failure thus strikes while the answer is being delivered, and the server has to turn it into an
// error answer for the same request.
TEST(HostileFrames, ARequestThatRunsOutOfMemoryIsAnsweredWithAnErrorAndTheModelsStay) {
    std::vector<Json> sent;
    bool failNext = false;
    vkcheck::serve::Server server(kxtest::shippedDefaults(), [&](const std::string& message) {
        if (failNext) {
            // Reset before the throw, so that only one message fails. The error answer goes out
            // through this same function and would otherwise fail as well.
            failNext = false;
            throw std::bad_alloc();
        }
        sent.push_back(Json::parse(message));
    });
    server.handleMessage(requestText(1, "initialize", "{}"));
    server.handleMessage(requestText(2, "model/open", R"({"file":")" KXTEST_DEMO_MODEL "\"}"));
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_TRUE(sent[1].contains("result")) << sent[1].dump();
    const Json findings = sent[1]["result"]["findings"];
    ASSERT_FALSE(findings.empty());
    sent.clear();
    failNext = true;  // the answer cannot be made
    server.handleMessage(requestText(3, "model/findings", R"({"model":"m1"})"));
    // The answer that failed was never stored, so the one message here is the error.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], 3);
    EXPECT_EQ(sent[0]["error"]["code"], -32603);
    EXPECT_NE(sent[0]["error"]["message"].get<std::string>().find("model/findings: out of memory"), std::string::npos);
    sent.clear();
    // The same question again, now with the output working: equal findings show that the model
    // came through the failure unharmed.
    server.handleMessage(requestText(4, "model/findings", R"({"model":"m1"})"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], 4);
    EXPECT_EQ(sent[0]["result"]["findings"], findings);
}

}  // namespace

namespace {

// Plays a client that keeps its own list from the notifications alone. `used` holds every ID ever
// given and only grows; `held` holds those that are current. After five batches `held` must match
// what the server reports.
TEST_F(Protocol, EveryAddedFindingHasANewIdAndEveryRemovedOneWasHeld) {
    const Json opened = client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    std::set<std::uint64_t> used, held;
    for (const Json& finding : opened["findings"]) {
        used.insert(finding["id"].get<std::uint64_t>());
        held.insert(finding["id"].get<std::uint64_t>());
    }
    // Renames and moves above findings move them; the other edits change what is found.
    const Json batches[] = {
        {{{"op", "rename"}, {"block", "demo/Controller"}, {"name", "Ctl"}}},
        {{{"op", "rename"}, {"block", "demo/Ctl"}, {"name", "Controller"}}},
        {{{"op", "rename"}, {"block", "demo/Controller/in__torque"}, {"name", "in_torque"}}},
        {{{"op", "move"}, {"block", "demo/Controller"}, {"parent", "demo/Plant-A"}}},
        {{{"op", "move"}, {"block", "demo/Plant-A/Controller"}, {"parent", nullptr}}},
    };
    // The batches build on each other: the second needs the name that the first one gave, and the
    // last moves back what the fourth moved. They cannot be reordered or run singly.
    for (const Json& edits : batches) {
        SCOPED_TRACE(edits.dump());
        client_.result("model/edit", {{"model", "m1"}, {"edits", edits}});
        ASSERT_EQ(client_.notes().size(), 1u);
        const Json& note = client_.notes()[0]["params"];
        ASSERT_FALSE(note["added"].empty());
        // erase() returns how many entries it took away, so anything but 1 means that the finding
        // was unknown or was removed twice. Removals come first, then additions.
        for (const Json& gone : note["removed"]) EXPECT_EQ(held.erase(gone["id"].get<std::uint64_t>()), 1u) << gone.dump();
        for (const Json& came : note["added"]) {
            const auto id = came["id"].get<std::uint64_t>();
            // insert() reports false for an ID seen at any time, even one removed since. Renaming
            // Controller back restores the old paths, yet its findings must come under new IDs.
            EXPECT_TRUE(used.insert(id).second) << "added under an ID given before: " << id << " " << came["block"];
            held.insert(id);
        }
    }
    std::set<std::uint64_t> now;
    const Json findings = client_.result("model/findings", {{"model", "m1"}});
    for (const Json& finding : findings["findings"]) now.insert(finding["id"].get<std::uint64_t>());
    EXPECT_EQ(now, held);
}

}  // namespace

namespace {

// The whole document, line by line and without line ends. If the file cannot be opened, the
// failure is recorded and the list is empty.
std::vector<std::string> docLines() {
    std::ifstream in(KXTEST_SERVE_DOC);
    EXPECT_TRUE(in) << KXTEST_SERVE_DOC;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A shown frame takes three lines: the length header, the empty line that ends the header, and the
// body. They are put together again byte for byte, so a length in the document that does not fit
// its body is found out.
TEST(ServeDoc, EveryFrameItShowsIsAnsweredWhenSentVerbatim) {
    // A frame is shown as its lines, each line end written out as \r\n.
    const std::vector<std::string> lines = docLines();
    std::size_t frames = 0;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        if (lines[i].rfind("Content-Length:", 0) != 0) continue;
        SCOPED_TRACE(lines[i + 2]);
        ++frames;
        std::string bytes;
        for (std::size_t k = i; k < i + 2; ++k) {
            // Guards the subtraction below, which would wrap around for a shorter line.
            ASSERT_GE(lines[k].size(), 4u);
            // The document spells the line end as four visible characters, backslash r backslash
            // n. They are taken off and replaced by the real two bytes; for the empty header line
            // nothing else remains.
            ASSERT_EQ(lines[k].substr(lines[k].size() - 4), "\\r\\n");
            bytes += lines[k].substr(0, lines[k].size() - 4) + "\r\n";
        }
        // The body goes out without a line end, as the length header counts the body alone.
        bytes += lines[i + 2];
        // Each frame meets a server that has not been initialized, so a shown frame has to be one
        // that can come first.
        kxtest::ServeClient client;
        const auto answers = client.bytes(bytes);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_TRUE(answers[0].contains("result")) << answers[0].dump();
    }
    // Fails if the document stops showing frames in this form, in which case the loop would check
    // nothing.
    EXPECT_GE(frames, 1u);
}

// Sends the requests of the document to one server in their order, because later ones rely on
// models opened and changes made by earlier ones.
TEST(ServeDoc, TheTranscriptIsWhatTheServerSays) {
    // `-->` lines are sent; the `<--` lines after each are what comes back, where they leave
    // nothing out (…): else the answer's id and whether it is a result or which error.
    const std::vector<std::string> lines = docLines();
    kxtest::ServeClient client;
    std::vector<Json> answers;
    std::size_t next = 0, compared = 0;
    for (const std::string& line : lines) {
        if (line.rfind("--> ", 0) == 0) {
            // `next` counts the answers already shown, so all those of the previous request must
            // be used up before another is sent.
            EXPECT_EQ(next, answers.size()) << "answers the transcript does not show";
            answers = client.bytes(vkcheck::serve::frame(line.substr(4)));
            next = 0;
        } else if (line.rfind("<-- ", 0) == 0) {
            SCOPED_TRACE(line.substr(0, 120));
            ASSERT_LT(next, answers.size());
            const Json& answer = answers[next++];
            ++compared;
            // The three bytes are the UTF-8 form of the ellipsis. A line without it must be
            // complete JSON and equal to the whole answer.
            if (line.find("\xe2\x80\xa6") == std::string::npos) {
                EXPECT_EQ(answer, Json::parse(line.substr(4)));
                continue;
            }
            // Only the first 60 characters after the arrow are searched, so that an `id` or
            // `result` deeper inside the answer is not taken for the outer one.
            const std::string shown = line.substr(4, 60);
            // The comma belongs to the pattern: without it, ID 1 would also be found in a line
            // that shows ID 12.
            EXPECT_NE(shown.find("\"id\": " + answer["id"].dump() + ","), std::string::npos) << answer.dump();
            EXPECT_EQ(shown.find("\"result\"") != std::string::npos, answer.contains("result")) << answer.dump();
        }
    }
    EXPECT_GE(compared, 6u);
}

}  // namespace
