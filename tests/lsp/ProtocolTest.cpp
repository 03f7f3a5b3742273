// The language server in process: its life cycle, what it publishes for a
// document as it is opened, changed (coalesced, unparsable for a while),
// hovered and closed, and how it answers what it cannot do.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LspSupport.hpp"
#include "support/Demo.hpp"

namespace {

using kxtest::Json;
using kxtest::LspClient;

// The text reaches the server inside didOpen; none of these tests writes a file at this place.
const std::string kUri = "file:///work/demo/model.json";

// Binary, so the line ends the server is sent are the ones that positions are counted in.
std::string demoText() {
    std::ifstream in(KXTEST_DEMO_MODEL, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The LSP range of the first occurrence of `needle` in `text` (on one line of ASCII).
Json rangeOfText(const std::string& text, const std::string& needle) {
    // The needle has to occur in the text, as the result is not checked here. The callers put the
    // JSON quotes into it, so a name is matched whole.
    const std::size_t at = text.find(needle);
    const std::string before = text.substr(0, at);
    const int line = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
    const int character = static_cast<int>(at - (before.rfind('\n') + 1));
    return Json{{"start", Json{{"line", line}, {"character", character}}},
                {"end", Json{{"line", line}, {"character", character + static_cast<int>(needle.size())}}}};
}

// The range is measured in the text given, so for a row of changes pass the text as the previous
// change left it.
Json rename(const std::string& text, const std::string& from, const std::string& to) {
    return Json::array({Json{{"range", rangeOfText(text, from)}, {"text", to}}});
}

// The local twin of rename(): it replaces the same first occurrence, so its result is the text the
// server should hold after that change. If from does not occur, replace throws and the test fails.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// Returns the params of the publication. More than one fails the test but still gives the first,
// so the caller's own checks run and say more.
Json onlyPublication(const std::vector<Json>& sent) {
    const auto found = kxtest::publications(sent);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? Json() : found.front();
}

// Each test starts with an initialized server of its own and the demo open as version 1, so the
// first change a test sends is version 2.
class LanguageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Json answer = client.initialize();
        ASSERT_TRUE(answer.contains("result")) << answer.dump();
        text = demoText();
        opened = onlyPublication(client.send(LspClient::didOpen(kUri, text)));
    }

    LspClient client;
    std::string text;
    Json opened;
};

TEST_F(LanguageServerTest, OpenPublishesTheBatchFindingsWithRuleLinks) {
    EXPECT_EQ(opened["uri"], kUri);
    EXPECT_EQ(opened["version"], 1);
    // An empty list would equal an empty batch walk and skip the loop below, so the demo has to
    // have findings.
    ASSERT_FALSE(opened["diagnostics"].empty());
    EXPECT_EQ(kxtest::sortedDiagnostics(opened["diagnostics"]), kxtest::sortedDiagnostics(kxtest::batchDiagnostics(text)));
    for (const Json& diagnostic : opened["diagnostics"]) {
        // Only violations, severity 2, are held to this link form; error entries carry the id of a
        // check as their code.
        if (diagnostic["severity"] != 2) continue;
        const std::string code = diagnostic["code"];
        // The first seven characters name the guideline: "jc_0211_e" is cut to "jc_0211", whose
        // page is jc_0211.md.
        const std::string guideline = code.substr(0, 7);
        EXPECT_EQ(diagnostic["codeDescription"]["href"], "file://" KXTEST_DOCS_DIR "/checks/" + guideline + ".md");
    }
}

TEST_F(LanguageServerTest, ARenameIsPublishedOnceWithTheNewFindingAtTheName) {
    const auto sent = client.send(LspClient::didChange(kUri, 2, rename(text, "\"in_speed\"", "\"in__speed\"")));
    const Json published = onlyPublication(sent);
    const std::string edited = replaced(text, "\"in_speed\"", "\"in__speed\"");
    EXPECT_EQ(published["version"], 2);
    EXPECT_EQ(kxtest::sortedDiagnostics(published["diagnostics"]), kxtest::sortedDiagnostics(kxtest::batchDiagnostics(edited)));
    // The comparison above holds both sides to the same lookup of places. This one takes the range
    // from the text alone, quotes included, so a mistake shared by server and batch walk would
    // still show.
    bool atTheName = false;
    for (const Json& diagnostic : published["diagnostics"])
        atTheName = atTheName || (diagnostic["code"] == "jc_0211_e" && diagnostic["range"] == rangeOfText(edited, "\"in__speed\""));
    EXPECT_TRUE(atTheName) << published.dump();
    // Only the renamed port was checked again, of the demo's blocks.
    EXPECT_EQ(client.server().document(kUri)->workspace()->model().blockCount(), kxtest::kDemoBlocks);
    // Findings of the other blocks must have been carried over. A server that walks the whole
    // model after each change publishes the same list and fails only here.
    EXPECT_EQ(client.server().document(kUri)->rechecked(), 1u);
}

TEST_F(LanguageServerTest, ChangesInOnePieceOfInputArePublishedOnceForTheLatestVersion) {
    std::string edited = replaced(text, "\"in_speed\"", "\"in__speed\"");
    // Every range is measured in the text after the change before it: "in_speed" becomes
    // "in__speed", then "speed", then "9speed". That is why edited is brought up to date between
    // the calls and not once at the end.
    std::vector<Json> changes{LspClient::didChange(kUri, 2, rename(text, "\"in_speed\"", "\"in__speed\""))};
    changes.push_back(LspClient::didChange(kUri, 3, rename(edited, "\"in__speed\"", "\"speed\"")));
    edited = replaced(edited, "\"in__speed\"", "\"speed\"");
    changes.push_back(LspClient::didChange(kUri, 4, rename(edited, "\"speed\"", "\"9speed\"")));
    edited = replaced(edited, "\"speed\"", "\"9speed\"");
    // The three changes go in as one input. Only the state after the last counts, so the versions
    // 2 and 3 must not be published on their own.
    const Json published = onlyPublication(client.send(changes));
    EXPECT_EQ(published["version"], 4);
    EXPECT_EQ(kxtest::sortedDiagnostics(published["diagnostics"]), kxtest::sortedDiagnostics(kxtest::batchDiagnostics(edited)));
}

TEST_F(LanguageServerTest, AnUnparsableTextKeepsTheLastFindingsAndShowsWhereItBroke) {
    // The colon after "name" removed: the reader stops at the value that follows.
    const Json at = rangeOfText(text, ": \"in_speed\"");
    Json cut = at;
    // at begins on the colon, so one character from its start covers the colon alone: from
    // character 12, the cut is 12 to 13.
    cut["end"]["character"] = at["start"]["character"].get<int>() + 1;
    const Json broken = onlyPublication(client.send(LspClient::didChange(kUri, 2, Json::array({Json{{"range", cut}, {"text", ""}}}))));
    Json kept = Json::array();
    Json parseErrors = Json::array();
    // Sorts the list into the parser's own entry and the findings that were kept, so each can be
    // checked by itself.
    for (const Json& diagnostic : broken["diagnostics"]) (diagnostic["code"] == "parse" ? parseErrors : kept).push_back(diagnostic);
    ASSERT_EQ(parseErrors.size(), 1u) << broken.dump();
    EXPECT_EQ(parseErrors[0]["severity"], 1);
    EXPECT_EQ(parseErrors[0]["source"], "vkcheck");
    // Only the line is compared, since the reader stops at the value after the missing colon and
    // not at the colon's place.
    EXPECT_EQ(parseErrors[0]["range"]["start"]["line"], at["start"]["line"]);
    EXPECT_NE(parseErrors[0]["message"].get<std::string>().find("JSON parse error at line"), std::string::npos);
    // With no model to check, the findings of the last good text must stay; clearing them would
    // make them flicker while the user types.
    EXPECT_EQ(kxtest::sortedDiagnostics(kept), kxtest::sortedDiagnostics(opened["diagnostics"]));

    // A range with equal start and end inserts. Putting the colon back gives exactly the opened
    // text, so the parse entry goes and the first findings are all that is left.
    const Json mended = onlyPublication(client.send(LspClient::didChange(kUri, 3, Json::array({Json{{"range", Json{{"start", cut["start"]}, {"end", cut["start"]}}}, {"text", ":"}}}))));
    EXPECT_EQ(kxtest::sortedDiagnostics(mended["diagnostics"]), kxtest::sortedDiagnostics(opened["diagnostics"]));
}

TEST_F(LanguageServerTest, HoverShowsThePathAndTheFindingsOfTheBlockNamed) {
    const Json at = rangeOfText(text, "\"in__torque\"");
    const auto sent = client.send(LspClient::request(7, "textDocument/hover",
                                                     Json{{"textDocument", Json{{"uri", kUri}}}, {"position", at["start"]}}));
    // One message only: a hover is answered without publishing the diagnostics again.
    ASSERT_EQ(sent.size(), 1u);
    const Json& hover = sent[0]["result"];
    ASSERT_TRUE(hover.is_object()) << sent[0].dump();
    EXPECT_EQ(hover["contents"]["kind"], "markdown");
    const std::string value = hover["contents"]["value"];
    EXPECT_NE(value.find("demo/Controller/in__torque"), std::string::npos) << value;
    EXPECT_NE(value.find("jc_0211_e"), std::string::npos) << value;
    // The range covers the name with its quotes, the same span a finding on the block gets,
    // although the position asked for is just the opening quote.
    EXPECT_EQ(hover["range"], at);

    const auto nowhere = client.send(LspClient::request(8, "textDocument/hover",
                                                        Json{{"textDocument", Json{{"uri", kUri}}}, {"position", Json{{"line", 0}, {"character", 0}}}}));
    ASSERT_EQ(nowhere.size(), 1u);
    // A place that names no block is no mistake of the client: the answer is a null result and not
    // an error.
    EXPECT_TRUE(nowhere[0]["result"].is_null());
}

TEST_F(LanguageServerTest, ARequestCancelledInTheSameInputIsAnsweredAsCancelled) {
    const Json hover = LspClient::request(9, "textDocument/hover",
                                          Json{{"textDocument", Json{{"uri", kUri}}}, {"position", rangeOfText(text, "\"in__torque\"")["start"]}});
    // Both messages are in one input, so the server has read the cancellation before it answers
    // the hover. The request must still get exactly one answer, here the protocol's error for a
    // cancelled request.
    const auto sent = client.send(std::vector<Json>{hover, LspClient::note("$/cancelRequest", Json{{"id", 9}})});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["id"], 9);
    EXPECT_EQ(sent[0]["error"]["code"], -32800);
    // A cancellation of a request already answered changes nothing.
    EXPECT_TRUE(client.send(LspClient::note("$/cancelRequest", Json{{"id", 9}})).empty());
}

// The empty list is what removes the findings from the editor, which would otherwise go on showing
// them for a closed document. The server then forgets the document, so looking it up gives null.
TEST_F(LanguageServerTest, CloseClearsTheDiagnostics) {
    const Json cleared = onlyPublication(client.send(LspClient::note("textDocument/didClose", Json{{"textDocument", Json{{"uri", kUri}}}})));
    EXPECT_EQ(cleared["uri"], kUri);
    EXPECT_TRUE(cleared["diagnostics"].empty());
    EXPECT_EQ(client.server().document(kUri), nullptr);
}

TEST_F(LanguageServerTest, AChangeOutsideTheTextIsShownAndLeavesTheDocument) {
    const auto sent = client.send(LspClient::didChange(
        kUri, 2, Json::array({Json{{"range", Json{{"start", Json{{"line", 9999}, {"character", 0}}}, {"end", Json{{"line", 9999}, {"character", 0}}}}}, {"text", "x"}}})));
    // The message is all that is sent: the document did not change, so nothing is published. A
    // notification has no answer to carry an error, hence window/showMessage, with type 1 for an
    // error.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["method"], "window/showMessage");
    EXPECT_EQ(sent[0]["params"]["type"], 1);
    EXPECT_NE(sent[0]["params"]["message"].get<std::string>().find("line 9999, character 0 is past the last line"), std::string::npos);
    // The refused change must leave the text byte for byte as it was, since later ranges are
    // measured in it.
    EXPECT_EQ(client.server().document(kUri)->text().text(), text);
}

TEST_F(LanguageServerTest, BadParamsAreToldWithTheirExactPlace) {
    const Json document{{"uri", kUri}};
    const Json origin{{"line", 0}, {"character", 0}};
    // A change without a range replaces the whole text. It is valid, and stands before a bad one
    // below so that the message has to name contentChanges[1] and not the first entry.
    const Json whole{{"text", text}};
    auto hover = [](Json params) { return LspClient::request(7, "textDocument/hover", std::move(params)); };
    const std::string refused = "textDocument/didChange: " + kUri + ": ";
    // Each case breaks one member, and the text expected gives the path to it, down to the index
    // in an array. The requests expect it as the answer's error, the notifications as a shown
    // message.
    const struct {
        Json message;
        std::string told;  // the answer's error, or what is shown (after "vkcheck: ") for a notification
    } cases[] = {
        {hover({{"textDocument", 3}, {"position", origin}}), "textDocument/hover: textDocument: expected an object"},
        {hover({{"textDocument", {{"uri", ""}}}, {"position", origin}}),
         "textDocument/hover: textDocument.uri: expected a non-empty text"},
        {hover({{"textDocument", document}}), "textDocument/hover: position: expected a position"},
        {hover({{"textDocument", document}, {"position", {{"line", 0}, {"character", -1}}}}),
         "textDocument/hover: position.character: expected a non-negative integer"},
        {LspClient::note("textDocument/didOpen", {{"textDocument", {{"uri", "file:///other.json"}, {"text", ""}}}}),
         "textDocument/didOpen: textDocument.version: expected an integer"},
        {LspClient::note("textDocument/didChange", {{"textDocument", {{"uri", kUri}, {"version", 2}}}}),
         "textDocument/didChange: contentChanges: missing"},
        {LspClient::didChange(kUri, 2, Json::array({{{"text", 1}}})),
         refused + "contentChanges[0].text: expected a text; the change is not applied"},
        {LspClient::didChange(kUri, 2, Json::array({whole, {{"range", {{"start", origin}, {"end", {{"line", "x"}}}}}, {"text", ""}}})),
         refused + "contentChanges[1].range.end.line: expected a non-negative integer; the change is not applied"},
    };
    // All cases go to the same server one after the other, so a refused message must not disturb
    // the next; the trace tells which case failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        const auto sent = client.send(c.message);
        ASSERT_EQ(sent.size(), 1u);
        // Having an id is what makes a message a request; -32602 is the code for invalid params.
        if (c.message.contains("id")) {
            EXPECT_EQ(sent[0]["error"]["code"], -32602) << sent[0].dump();
            EXPECT_EQ(sent[0]["error"]["message"], c.told);
        } else {
            EXPECT_EQ(sent[0]["method"], "window/showMessage");
            EXPECT_EQ(sent[0]["params"]["message"], "vkcheck: " + c.told);
        }
    }
    // After all the refusals the open document still has its first text.
    EXPECT_EQ(client.server().document(kUri)->text().text(), text);
}

TEST_F(LanguageServerTest, AConfigurationChangeRepublishesWithTheNewChecks) {
    std::ifstream in(std::string(KX_RESOURCES_DIR) + "/config/default.json");
    Json configuration = Json::parse(in);
    // Sets every parameter of this check whose name starts with "jc_0201_" to false and leaves the
    // others as shipped. rfind from position 0 looks at the start only, so it is a test for a
    // prefix.
    for (Json& parameter : configuration["configurations"]["0"]["morvane.orvik.jc_0201"]["inputParameters"])
        if (parameter["name"].get<std::string>().rfind("jc_0201_", 0) == 0) parameter["value"] = Json::array({"false"});
    // Matches on the prefix, because a finding's code may have a suffix after the guideline, as
    // "jc_0211_e" has.
    auto has0201 = [](const Json& diagnostics) {
        for (const Json& diagnostic : diagnostics)
            if (diagnostic["code"].get<std::string>().rfind("jc_0201", 0) == 0) return true;
        return false;
    };
    // Without such a finding at the start, its absence afterwards would prove nothing.
    ASSERT_TRUE(has0201(opened["diagnostics"]));
    // No text is changed: the new settings alone must bring a publication for the open document.
    // They stand under a "vkcheck" member here, while the next test gives them directly, and the
    // server takes both.
    const Json published = onlyPublication(client.send(LspClient::note(
        "workspace/didChangeConfiguration", Json{{"settings", Json{{"vkcheck", Json{{"configuration", configuration}}}}}})));
    EXPECT_FALSE(has0201(published["diagnostics"])) << published.dump();
    EXPECT_LT(published["diagnostics"].size(), opened["diagnostics"].size());
}

TEST_F(LanguageServerTest, ASettingThatRestartsTheChecksRepublishesTheSameFindings) {
    // A locale starts the bundle again: the checks are registered anew and every finding made again.
    const Json published = onlyPublication(client.send(LspClient::note(
        "workspace/didChangeConfiguration", Json{{"settings", Json{{"locale", "en"}, {"configurationType", 0}}}})));
    // Checks registered anew must not lose or double a finding, and the locale and type given are
    // to yield what the server started with.
    EXPECT_EQ(kxtest::sortedDiagnostics(published["diagnostics"]), kxtest::sortedDiagnostics(opened["diagnostics"]));
    const auto refused = client.send(LspClient::note("workspace/didChangeConfiguration",
                                                     Json{{"settings", Json{{"configurationType", 77}}}}));
    // At least one message, and the refusal has to be the first; what may follow it is left open.
    ASSERT_FALSE(refused.empty());
    EXPECT_EQ(refused[0]["method"], "window/showMessage");
    EXPECT_NE(refused[0]["params"]["message"].get<std::string>().find("configuration"), std::string::npos) << refused[0].dump();
    // The checks stay as they were, and the refused setting is not kept for the next change of settings.
    const Json again = onlyPublication(client.send(LspClient::note(
        "workspace/didChangeConfiguration", Json{{"settings", Json{{"locale", "en"}}}})));
    // Settings without a type are accepted again. Had the refused 77 been remembered, it would be
    // tried once more here and refused.
    EXPECT_EQ(kxtest::sortedDiagnostics(again["diagnostics"]), kxtest::sortedDiagnostics(opened["diagnostics"]));
    // The name is replaced by itself, so the text stays equal but goes through the whole path of a
    // change. This shows that the checks still run after the refusal, and not only that old
    // findings are sent again.
    const Json after = onlyPublication(client.send(LspClient::didChange(kUri, 2, rename(text, "\"in_speed\"", "\"in_speed\""))));
    EXPECT_EQ(kxtest::sortedDiagnostics(after["diagnostics"]), kxtest::sortedDiagnostics(opened["diagnostics"]));
}

// Walks one server through its whole life without the fixture, because the fixture initializes in
// SetUp and the first step needs a server that is not.
TEST(LanguageServerLifeCycle, RefusesRequestsBeforeInitializeAndExitsCleanAfterShutdown) {
    LspClient client;
    const auto early = client.send(LspClient::request(1, "textDocument/hover", Json::object()));
    ASSERT_EQ(early.size(), 1u);
    // -32002 is the protocol's code for a server not yet initialized. The refusal must not spoil
    // the server: initialize() works right after it.
    EXPECT_EQ(early[0]["error"]["code"], -32002);
    const Json answer = client.initialize(Json{{"docBaseUrl", "https://docs.example/vk"}});
    const Json& capabilities = answer["result"]["capabilities"];
    // Open and close are announced, changes come as ranges, and a save need not carry the text, as
    // the server already holds it.
    EXPECT_EQ(capabilities["textDocumentSync"], (Json{{"openClose", true}, {"change", 2}, {"save", Json{{"includeText", false}}}}));
    EXPECT_EQ(capabilities["hoverProvider"], true);
    const Json published = onlyPublication(client.send(LspClient::didOpen(kUri, demoText())));
    ASSERT_FALSE(published["diagnostics"].empty());
    // The base given at initialize takes the place of the docs folder from the defaults; only the
    // start of the link is compared, so any finding of the demo will do.
    EXPECT_EQ(published["diagnostics"][0]["codeDescription"]["href"].get<std::string>().rfind("https://docs.example/vk/checks/", 0), 0u);
    const auto unknown = client.send(LspClient::request(2, "textDocument/definition", Json::object()));
    // An unknown request is answered with "method not found" rather than left open, as a client
    // may wait for every id it sent.
    EXPECT_EQ(unknown[0]["error"]["code"], -32601);
    EXPECT_TRUE(client.send(LspClient::request(3, "shutdown", nullptr))[0]["result"].is_null());
    // After a shutdown only exit is in order, so even a second shutdown is refused as an invalid
    // request.
    EXPECT_EQ(client.send(LspClient::request(4, "shutdown", nullptr))[0]["error"]["code"], -32600);
    // The order matters for the code: exit gives 0 because shutdown came first. In process it only
    // sets the state read below; the test program goes on.
    client.send(LspClient::note("exit", nullptr));
    EXPECT_TRUE(client.server().exited());
    EXPECT_EQ(client.server().exitCode(), 0);
}

}  // namespace
