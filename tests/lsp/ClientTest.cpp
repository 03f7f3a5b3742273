// Real clients of `vkcheck lsp` over pipes: Neovim (headless, its own LSP
// client and diagnostics) and the npm protocol package. What they show
// must be what the JSON report of the same file finds, at the same places,
// before a rename typed into the document, after it and after its undo.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/RunProcess.hpp"
#include "support/ScratchFolder.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;  // sorted keys: clients write members in any order

// A good name in the demo, and a rename of it that breaks jc_0211_e.
const std::string kFrom = "in_speed";
// Two characters longer than kFrom (10 against 8), so the end of the renamed name moves too: a
// client that kept old ranges would not match the report of the edited text.
const std::string kTo = "in__speed2";

// Read as binary, so line ends and byte offsets stay those of the file. A file that cannot be
// opened gives an empty text and no error, which lets a failure message quote a file that may not
// exist.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folder is made first because ofstream does not create one. The stream is a temporary, closed
// at the end of its statement, so the file is complete before a child process reads it.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// The findings of `vkcheck --format json` of the file: each its location
/// (lines and columns from 1, UTF-16) turned into one from 0, with the code,
/// severity and the message the server composes.
struct Finding {
    // Severity 2 is a warning both in the protocol and in vim.diagnostic, so one number serves
    // both forms below.
    int line, character, endLine, endCharacter, severity;
    std::string code, message;
};

// Runs the program as a child and reads its standard output. The checks in here are EXPECT and not
// ASSERT, because ASSERT returns without a value and this function has one to return; output that
// is no JSON ends the test by the exception of parse.
std::vector<Finding> reportFindings(const fs::path& model) {
    const auto run = kxtest::runProcess(KXTEST_VKCHECK, {"--format", "json", "--quiet", model.string()});
    EXPECT_LE(run.status, 1) << run.err;
    const Json report = Json::parse(run.out);
    std::vector<Finding> findings;
    for (const Json& violation : report["models"][0]["violations"]) {
        std::string message;
        for (const char* part : {"description", "statusText", "recommendedAction"}) {
            // Empty parts leave no blank line: "A", "", "B" becomes "A\nB".
            const std::string text = violation[part];
            if (!text.empty()) message += (message.empty() ? "" : "\n") + text;
        }
        const Json& at = violation["location"];
        findings.push_back({at["line"].get<int>() - 1, at["column"].get<int>() - 1, at["endLine"].get<int>() - 1,
                            at["endColumn"].get<int>() - 1, 2, violation["resultId"], message});
    }
    // Only violations are turned into findings, so an error entry in the report would be published
    // by the server and have no counterpart here.
    EXPECT_TRUE(report["models"][0]["errors"].empty()) << "the demo has no error entries to compare";
    return findings;
}

// Clients may list diagnostics in another order than the report does. Sorting removes the order
// but keeps repeats, so a finding shown twice still fails.
std::vector<std::string> sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

/// As vim.diagnostic.get() gives them (the demo is ASCII: byte columns are UTF-16 ones).
std::vector<std::string> asNeovim(const std::vector<Finding>& findings) {
    std::vector<std::string> texts;
    // Whole texts are compared, so the Lua script has to write exactly these eight members for
    // each diagnostic; one more or one fewer makes all of them differ.
    for (const Finding& f : findings)
        texts.push_back(Json{{"lnum", f.line}, {"col", f.character}, {"end_lnum", f.endLine}, {"end_col", f.endCharacter},
                             {"severity", f.severity}, {"code", f.code}, {"source", "vkcheck"}, {"message", f.message}}
                            .dump());
    return sorted(texts);
}

// The protocol's own form, with nested positions. It has no codeDescription, which is why the
// caller lets dumps() take the links out.
std::vector<std::string> asLsp(const std::vector<Finding>& findings) {
    std::vector<std::string> texts;
    for (const Finding& f : findings)
        texts.push_back(Json{{"range", Json{{"start", Json{{"line", f.line}, {"character", f.character}}},
                                            {"end", Json{{"line", f.endLine}, {"character", f.endCharacter}}}}},
                             {"severity", f.severity}, {"code", f.code}, {"source", "vkcheck"}, {"message", f.message}}
                            .dump());
    return sorted(texts);
}

std::vector<std::string> dumps(const Json& list, bool dropLinks) {
    std::vector<std::string> texts;
    // Each item is a copy, since erasing the link must not change the caller's list.
    for (Json item : list) {
        if (dropLinks) {
            // The link is dropped from the comparison but must be there, so a server that stops
            // sending links is still noticed.
            EXPECT_TRUE(item.contains("codeDescription")) << item.dump();
            item.erase("codeDescription");
        }
        texts.push_back(item.dump());
    }
    return sorted(texts);
}

// Each test gets its own folder with both texts on disk and the report of each, so a client's view
// before and after the rename has a counterpart made without the language server.
class LanguageClients : public ::testing::Test {
protected:
    void SetUp() override {
        demo = readText(KXTEST_DEMO_MODEL);
        // The quotes are part of the search, so a longer name that contains kFrom is not hit; at +
        // 1 then steps over the opening quote and only the name is replaced.
        const std::size_t at = demo.find("\"" + kFrom + "\"");
        ASSERT_NE(at, std::string::npos);
        edited = demo;
        edited.replace(at + 1, kFrom.size(), kTo);
        writeText(scratch.path() / "model.json", demo);
        // A folder of its own keeps the file name the same and leaves the first file, the one the
        // clients open, untouched.
        writeText(scratch.path() / "edited" / "model.json", edited);
        original = reportFindings(scratch.path() / "model.json");
        renamed = reportFindings(scratch.path() / "edited" / "model.json");
        // The rename must add one finding. With equal lists, a client that never updated would
        // pass the comparison after the edit.
        ASSERT_EQ(renamed.size(), original.size() + 1);
    }

    kxtest::ScratchFolder scratch{"lsp-client"};
    std::string demo, edited;
    std::vector<Finding> original, renamed;
};

TEST_F(LanguageClients, NeovimShowsTheReportFindingsThroughARenameAndItsUndo) {
    const std::string nvim = KXTEST_NVIM;
    if (nvim.empty() || !fs::exists(nvim)) GTEST_SKIP() << "nvim is not installed (scripts/install-deps installs it)";
    const fs::path out = scratch.path() / "dumps";
    fs::create_directories(out);
    // The options keep the user's configuration, the shada file and swap files out of the run. The
    // script takes its inputs from the environment, as luafile passes no arguments.
    const auto run = kxtest::runProcess(nvim, {"--headless", "-u", "NONE", "-i", "NONE", "-n", "-c", "luafile " KXTEST_NEOVIM_SCRIPT},
                                        {{"KXTEST_VKCHECK", KXTEST_VKCHECK}, {"KXTEST_MODEL", (scratch.path() / "model.json").string()},
                                         {"KXTEST_OUT", out.string()}, {"KXTEST_FROM", kFrom}, {"KXTEST_TO", kTo}});
    ASSERT_EQ(run.status, 0) << readText(out / "failure.txt") << run.err;
    // Three snapshots in the order the script takes them; the last must equal the first, since the
    // undo brings back the opened text.
    EXPECT_EQ(sorted(dumps(Json::parse(readText(out / "opened.json")), false)), asNeovim(original));
    EXPECT_EQ(sorted(dumps(Json::parse(readText(out / "edited.json")), false)), asNeovim(renamed));
    EXPECT_EQ(sorted(dumps(Json::parse(readText(out / "undone.json")), false)), asNeovim(original));
}

TEST_F(LanguageClients, TheNpmProtocolClientSeesTheReportFindingsAndACleanClose) {
    const fs::path out = scratch.path() / "client.json";
    // The script gets its inputs by position: server, model, result file, old name, new name.
    // NODE_PATH lets it find the npm packages outside its own folder.
    const auto run = kxtest::runProcess(KXTEST_NODE, {KXTEST_PROTOCOL_CLIENT, KXTEST_VKCHECK, (scratch.path() / "model.json").string(),
                                                      out.string(), kFrom, kTo},
                                        {{"NODE_PATH", KXTEST_NODE_MODULES}});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json result = Json::parse(readText(out));
    // 2 is incremental sync: the client sends ranges and not the whole text.
    EXPECT_EQ(result["capabilities"]["textDocumentSync"]["change"], 2);
    EXPECT_EQ(result["opened"]["version"], 1);
    EXPECT_EQ(dumps(result["opened"]["diagnostics"], true), asLsp(original));
    // The version ties the diagnostics to the edit, so a late publication for version 1 cannot
    // stand in for it.
    EXPECT_EQ(result["edited"]["version"], 2);
    EXPECT_EQ(dumps(result["edited"]["diagnostics"], true), asLsp(renamed));
    EXPECT_EQ(dumps(result["reverted"]["diagnostics"], true), asLsp(original));
    // The hover has to show the new name in the block's path, so it is answered from the edited
    // text and not from the file on disk.
    EXPECT_NE(result["hover"]["contents"]["value"].get<std::string>().find("demo/Controller/" + kTo), std::string::npos);
    EXPECT_TRUE(result["closed"]["diagnostics"].empty());
    EXPECT_EQ(result["exitCode"], 0);
}

}  // namespace
