// rules.json as the runner reads it from a bundle: a good file gives the
// checks' statements, a bad one is refused with the bundle file, rules.json
// and the member path at fault.

#include <string>

#include <gtest/gtest.h>

#include "kxframework/BundleError.hpp"
#include "report/BundleRules.hpp"

namespace {

// Handed to parse beside the text, and expected back both from bundleFile() and in the message of
// a refusal.
const char kBundle[] = "lib/bundle.so";

// Wraps one check in an otherwise valid version 1 file. The check stands at index 0, which is why
// the expected messages below speak of checks[0].
std::string withCheck(const std::string& check) { return R"({"version": 1, "checks": [)" + check + "]}"; }

// One result with a sub-check and one without, so that both forms are read. The duplicate case
// below uses the same text twice.
const std::string kGoodCheck = R"({"checkId": "a.b.jc_0001", "catalog": "C:x", "descriptionKey": "jc_0001_description",
    "reads": ["handle", "textParams"],
    "results": [{"resultId": "jc_0001_a", "subCheckId": "jc_0001_a", "descriptionKey": "d", "actionKey": "r"},
                {"resultId": "jc_0001", "descriptionKey": "d2", "actionKey": "r2"}]})";

TEST(BundleRules, AGoodFileGivesEveryStatement) {
    const auto rules = vkcheck::BundleRules::parse(withCheck(kGoodCheck), kBundle);
    ASSERT_EQ(rules.checks().size(), 1u);
    const vkcheck::CheckStatement* check = rules.find("a.b.jc_0001");
    // Fatal, because the lines below read through the pointer.
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->catalog, "C:x");
    EXPECT_EQ(check->descriptionKey, "jc_0001_description");
    // The names in "reads" become one bit mask: "handle" and "textParams" together give the two
    // bits joined by OR.
    EXPECT_EQ(check->reads, vkcheck::maskOf(kxhost::BlockQuery::Handle) | vkcheck::maskOf(kxhost::BlockQuery::TextParam));
    ASSERT_EQ(check->results.size(), 2u);
    EXPECT_EQ(check->results[0].subCheckId, "jc_0001_a");
    EXPECT_EQ(check->results[1].subCheckId, "");
    EXPECT_EQ(check->results[1].actionKey, "r2");
    EXPECT_EQ(rules.readsOf("a.b.jc_0001"), check->reads);
    // A check without a statement counts as reading everything, both in a file that lacks it and
    // in rules that were never parsed. Callers thus can't take missing knowledge for a check that
    // reads nothing.
    EXPECT_EQ(rules.readsOf("other"), vkcheck::kEveryQuery);
    EXPECT_EQ(vkcheck::BundleRules().readsOf("a.b.jc_0001"), vkcheck::kEveryQuery);
}

// A text to refuse and the start of the message it must give; what only labels the case in the
// test output.
struct BadCase {
    const char* what;
    std::string text;
    std::string message;  // after "bundle lib/bundle.so: "
};

TEST(BundleRules, BadContentNamesTheBundleFileAndThePlace) {
    // Nine nested arrays placed as the value of "checks". The outer object is level 1 and the
    // "checks" array level 2, so its seventh nested [0] is level 9, the first beyond the limit of
    // 8. That is the path the message names.
    const std::string deep = std::string(9, '[') + std::string(9, ']');
    // The rows go from the file as a whole down to single members. Apart from the fault under
    // test, a check row holds the members that would be needed to get that far: the unknown read
    // follows a good "handle", so the message names index 1. The last row is 1048576 + 1 blanks,
    // which are not JSON either; expecting the size message there fixes that the length is judged
    // before the text is parsed.
    const BadCase cases[] = {
        {"not JSON", "{", "rules.json is not valid JSON: "},
        {"not an object", "[]", "rules.json must hold an object, not array"},
        {"no version", R"({"checks": []})", R"(rules.json: key "version" is missing)"},
        {"another version", R"({"version": 2, "checks": []})", R"(rules.json: key "version" is 2; this runner reads version 1)"},
        {"checks not a list", R"({"version": 1, "checks": {}})", R"(rules.json: key "checks" must be an array, not object)"},
        {"check without an ID", withCheck(R"({"catalog": "C"})"), R"(rules.json: key "checks[0].checkId" is missing)"},
        {"unknown read", withCheck(R"({"checkId": "a", "catalog": "C", "descriptionKey": "d", "reads": ["handle", "nmae"], "results": []})"),
         R"(rules.json: key "checks[0].reads[1]" names "nmae", which is no block query)"},
        {"no results", withCheck(R"({"checkId": "a", "catalog": "C", "descriptionKey": "d", "reads": [], "results": []})"),
         R"(rules.json: key "checks[0].results" must name at least one result)"},
        {"result key of the wrong type", withCheck(R"({"checkId": "a", "catalog": "C", "descriptionKey": "d", "reads": [], "results": [{"resultId": "a", "descriptionKey": 3, "actionKey": "r"}]})"),
         R"(rules.json: key "checks[0].results[0].descriptionKey" must be a string, not number)"},
        {"empty sub-check", withCheck(R"({"checkId": "a", "catalog": "C", "descriptionKey": "d", "reads": [], "results": [{"resultId": "a", "subCheckId": "", "descriptionKey": "d", "actionKey": "r"}]})"),
         R"(rules.json: key "checks[0].results[0].subCheckId" must not be empty)"},
        {"a check twice", R"({"version": 1, "checks": [)" + kGoodCheck + "," + kGoodCheck + "]}",
         R"(rules.json: key "checks[1].checkId" repeats the check "a.b.jc_0001")"},
        {"too deep", R"({"version": 1, "checks": )" + deep + "}",
         R"(rules.json: key "checks[0][0][0][0][0][0][0]" nests arrays and objects deeper than 8 levels, the most a rules file may hold)"},
        {"too long", std::string(vkcheck::BundleRules::kMaxSize + 1, ' '),
         "rules.json holds 1048577 bytes; a rules file holds at most 1048576"},
    };
    for (const BadCase& bad : cases) {
        try {
            vkcheck::BundleRules::parse(bad.text, kBundle);
            // Reached only when parse returned without throwing. The failure is non-fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << bad.what << ": accepted";
        } catch (const kxframework::BundleError& error) {
            EXPECT_EQ(error.bundleFile(), kBundle) << bad.what;
            const std::string expected = std::string("bundle ") + kBundle + ": " + bad.message;
            // Compares only as many characters as are expected, which leaves room for the JSON
            // library's own wording after "not valid JSON: ". A shorter message gives a shorter
            // substring and fails the comparison.
            EXPECT_EQ(std::string(error.what()).substr(0, expected.size()), expected) << bad.what;
        }
    }
}

}  // namespace
