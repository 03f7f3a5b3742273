// The finding and error entry objects that the JSON report, the server and
// the HTML page's data share, and the HTML data's short keys as the page's
// script reads them.

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "report/FindingJson.hpp"
#include "report/HtmlDataKeys.hpp"
#include "resultdetail/ResultDetail.hpp"

namespace {

using Json = vkcheck::JsonStream::Json;
using KeyTable = std::vector<std::pair<std::string, std::string>>;  // (name, key) in order

/// The KEYS table at the top of report.js: its `name: 'key',` lines.
KeyTable scriptKeys(const std::string& script) {
    // The body capture stops at the first closing brace, so the table in the script must stay
    // flat: a value holding a brace would cut it short. A negated class also matches line breaks,
    // which lets the table span many lines.
    const std::regex table(R"(var KEYS = \{([^}]*)\};)");
    std::smatch found;
    // A script without the table gives an empty list instead of an exception, and the comparison
    // in the caller reports it.
    if (!std::regex_search(script, found, table)) return {};
    // The capture is copied into a named string because the regex iterators below point into it
    // and need it to outlive the loop.
    const std::string body = found[1];
    // Names are letters alone and keys stand in single quotes. `model: 'm'` gives the pair
    // ("model", "m"), while a name ending in a digit or a key in double quotes is skipped without
    // notice and shows up as a difference from the native table.
    const std::regex entry(R"(([A-Za-z]+): '([^']*)')");
    KeyTable keys;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), entry); it != std::sregex_iterator(); ++it)
        keys.emplace_back((*it)[1], (*it)[2]);
    return keys;
}

// Builds the same shape as scriptKeys, in table order, so that one comparison of the two vectors
// covers names, keys and order.
KeyTable nativeKeys() {
    KeyTable keys;
    for (const auto& key : vkcheck::html_keys::kHtmlFindingKeys) keys.emplace_back(key.name, key.key);
    return keys;
}

std::string script() {
    // A file that cannot be opened leaves the text empty; the first test that uses it asserts on
    // that before it compares anything.
    std::ifstream in(KXTEST_REPORT_JS);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets the result and a check type of 3, the number the finding's `checkType` member is compared
// with further down.
kxhost::Violation violation(const resultdetail::ResultDetailPtr& result) {
    kxhost::Violation found;
    found.result = result;
    found.checkType = 3;
    return found;
}

// Gives the result a description and an action but sets no location, diagnostic or help, which is
// why those three members are expected to be null.
resultdetail::ResultDetailPtr result() {
    auto made = resultdetail::createResult("morvane.orvik.jc_0201", "jc_0201_a", 4, 7.0);
    made->setDescription(u"Bad name.");
    made->setRecAction(u"Rename it.");
    return made;
}

std::vector<std::string> memberNames(const Json& object) {
    std::vector<std::string> names;
    for (const auto& member : object.items()) names.push_back(member.key());
    return names;
}

TEST(HtmlDataKeys, ScriptTableParsesOnlyItsOwnEntries) {
    // The first object has the right form but another variable name, so its `a: 'b'` must not leak
    // into the result. The second call shows that the name is matched with its case.
    EXPECT_EQ(scriptKeys("var x = { a: 'b' };\n  var KEYS = {\n    model: 'm',\n    rule: 'r',\n  };\n"),
              (KeyTable{{"model", "m"}, {"rule", "r"}}));
    EXPECT_EQ(scriptKeys("var keys = { model: 'm' };"), KeyTable{});
}

TEST(HtmlDataKeys, ScriptAndWriterNameTheSameKeys) {
    const std::string text = script();
    ASSERT_FALSE(text.empty()) << KXTEST_REPORT_JS;
    EXPECT_EQ(scriptKeys(text), nativeKeys());
}

TEST(HtmlDataKeys, ScriptReadsFindingsOnlyThroughTheTable) {
    // A finding is `f`, `fa` or `fb` in the script: a member read by its
    // letter would break silently when the table changes.
    const std::string text = script();
    // The trailing word boundary limits the match to one-letter members: `f.m` is found, but
    // `f.model` is not, and neither is a lookup such as `f[KEYS.model]`.
    const std::regex byLetter(R"(\b(f|fa|fb)\.[a-z]\b)");
    std::smatch found;
    EXPECT_FALSE(std::regex_search(text, found, byLetter)) << found.str();
}

TEST(HtmlDataKeys, KeysAreDistinct) {
    const KeyTable keys = nativeKeys();
    // Starting j at i + 1 compares each pair once and no entry with itself. A repeated key would
    // make two members of a finding fall together.
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j) {
            EXPECT_NE(keys[i].first, keys[j].first);
            EXPECT_NE(keys[i].second, keys[j].second);
        }
}

TEST(FindingJson, HtmlFindingHasTheTableKeysInOrder) {
    const auto made = result();
    // The 2 and the 5 are chosen to differ, so model and rule index cannot be swapped unnoticed.
    const Json finding = vkcheck::htmlFindingJson(violation(made), 2, 5, "demo", "demo");
    std::vector<std::string> expected;
    for (const auto& key : vkcheck::html_keys::kHtmlFindingKeys) expected.emplace_back(key.key);
    EXPECT_EQ(memberNames(finding), expected);
    EXPECT_EQ(finding[vkcheck::html_keys::kModel], 2);
    EXPECT_EQ(finding[vkcheck::html_keys::kRule], 5);
    EXPECT_EQ(finding[vkcheck::html_keys::kAction], "Rename it.");
}

TEST(FindingJson, FindingMembersAreTheDocumentedOnes) {
    const auto made = result();
    std::string text;
    {
        // The stream starts at depth 0 as the first element and writes compactly into the string.
        // The inner scope ends its life before the text is parsed.
        vkcheck::JsonStream out(text, 0, true, /*pretty=*/false);
        out.beginObject();
        // The block path needs a name of its own because its address is handed to the finding's
        // fields.
        const std::string block = "demo/Gain";
        vkcheck::writeFindingMembers(out, vkcheck::FindingFields::of(violation(made), &block));
        out.endObject();
    }
    const Json finding = Json::parse(text);
    EXPECT_EQ(memberNames(finding),
              (std::vector<std::string>{"checkId", "resultId", "checkAlgoId", "block", "handle", "status", "checkType",
                                        "description", "statusText", "recommendedAction", "location", "diagnostic",
                                        "help"}));
    EXPECT_EQ(finding["block"], "demo/Gain");
    EXPECT_EQ(finding["checkType"], 3);
    EXPECT_TRUE(finding["location"].is_null());
    EXPECT_TRUE(finding["diagnostic"].is_null());
    EXPECT_TRUE(finding["help"].is_null());
}

TEST(FindingJson, ErrorEntryWritesAnEmptyBlockAsEachOutputDocumentsIt) {
    // Crosses an empty and a filled block with both forms: the form decides between "" and null
    // for an empty block and has no effect on "demo/Gain".
    const struct {
        std::string block;
        vkcheck::EmptyBlock form;
        Json expected;
    } cases[] = {
        {"", vkcheck::EmptyBlock::EmptyText, ""},
        {"", vkcheck::EmptyBlock::Null, nullptr},
        {"demo/Gain", vkcheck::EmptyBlock::EmptyText, "demo/Gain"},
        {"demo/Gain", vkcheck::EmptyBlock::Null, "demo/Gain"},
    };
    for (const auto& c : cases) {
        const Json entry = vkcheck::errorEntryJson({"check", "sub", c.block, "it threw"}, c.form);
        // Comparing the dumps as text also fixes the order of the members.
        EXPECT_EQ(entry.dump(), Json({{"checkId", "check"}, {"subCheckId", "sub"}, {"block", c.expected},
                                      {"message", "it threw"}})
                                    .dump());
    }
    // A model that could not be read has no check and no block to name, so these members are null
    // and the message alone says what happened.
    EXPECT_EQ(vkcheck::unreadModelErrorJson("m.json:1:1: bad").dump(),
              R"({"checkId":null,"subCheckId":null,"block":null,"message":"m.json:1:1: bad"})");
}

}  // namespace
