// The runner as a person at a terminal meets it: escaped names, colour on
// request only, counts per rule, and docs that match what the bundle registers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/RegistrationTable.hpp"
#include "support/Runner.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Root of the source tree, from which the docs test reads docs/checks at run time; the tree has to
// be there when the tests run, not only when they are built.
const std::string kSource = KX_SOURCE_DIR;
const auto& fixture = kxtest::runnerFixture;
using kxtest::contains;
using kxtest::lines;
using kxtest::slurp;
using kxtest::vkcheck;

/// Bytes a terminal acts on: C0 controls but the line feed, DEL, and the C1
/// controls in their UTF-8 form. An SGR colour sequence is allowed only
/// where `sgr` says so, and then only in its plain form ESC [ digits;... m.
std::string firstControl(const std::string& text, bool sgr = false) {
    // Stops at the first offending byte and returns a description of it; an empty result means
    // none was found. Callers compare with "" so that a failing test prints the excerpt.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, a signed char above 0x7F would be negative: it would count as below
        // 0x20, and the comparison with 0xC2 could not match.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && sgr) {
            std::size_t j = i + 1;
            // For ESC [1;35m, j moves past the bracket and then over 1;35 until it rests on the m.
            // An ESC that does not complete this form falls through to the test below and is
            // reported, even with `sgr` set.
            if (j < text.size() && text[j] == '[') {
                ++j;
                while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == ';')) ++j;
                if (j < text.size() && text[j] == 'm') {
                    // Leaves i on the m, so that the loop's own ++i goes on with the first byte
                    // after the sequence.
                    i = j;
                    continue;
                }
            }
        }
        // UTF-8 writes U+0080 to U+009F as C2 80 to C2 9F, so U+009B arrives as C2 9B. C2 A0 and
        // above are printable or spacing characters and pass. The size test keeps a C2 at the very
        // end from reading past the text.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Tab and carriage return count as control characters here as well; only the line feed is
        // let through, because reports are made of lines.
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
            // The excerpt is at most 80 bytes, starting 40 before the find. At i = 10 the
            // subtraction would wrap around in unsigned arithmetic, hence the clamp to 0.
            return "byte " + std::to_string(c) + " at " + std::to_string(i) + ": ..." +
                   text.substr(i > 40 ? i - 40 : 0, 80) + "...";
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Control characters

TEST(RunnerForPeople, NoModelCanWriteControlCharactersToTheTerminal) {
    // Names with ESC sequences that would retitle the window and clear the
    // screen, BEL, C0 controls, tabs, line breaks, and a C1 CSI (U+009B).
    const fs::path model = fs::temp_directory_path() / ("kx-escapes-" + std::to_string(::getpid()) + ".json");
    std::ofstream(model) << R"({"name": "esc\u001b]0;owned\u0007model",
      "blocks": [{"name": "clear\u001b[2J\u001b[H", "type": "Gain", "typeCode": 12},
                 {"name": "csi\u009b31m\u007f", "type": "Gain", "typeCode": 12},
                 {"name": "tab\tcr\rlf\nnul-free", "type": "Subsystem", "typeCode": 139, "blocks": []},
                 {"name": "back\\slash", "type": "Gain", "typeCode": 12}]})";
    // Each format has its own writer for names, so each is run on the same model. Status 1 is
    // asserted first: a run that reported nothing would have no control characters either.
    for (const std::string format : {"text", "github", "json", "sarif", "junit"}) {
        SCOPED_TRACE(format);
        const auto run = vkcheck({"--format", format, model.string()});
        ASSERT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(firstControl(run.out), "");
    }
    // The text report shows every control character as an escape, unambiguously.
    const auto text = vkcheck({model.string()});
    for (const char* shown : {R"(esc\x1B]0;owned\x07model/clear\x1B[2J\x1B[H: warning: )",
                              R"(esc\x1B]0;owned\x07model/csi\u009B31m\x7F: warning: )",
                              R"(esc\x1B]0;owned\x07model/tab\tcr\rlf\nnul-free: warning: )",
                              R"(esc\x1B]0;owned\x07model/back\\slash: warning: )"})
        EXPECT_TRUE(contains(text.out, std::string(": ") + shown)) << shown << " not in:\n" << text.out;
    // Colour adds SGR sequences and nothing else.
    const auto colored = vkcheck({"--color", "always", model.string()});
    EXPECT_EQ(firstControl(colored.out, true), "");
    // Needed beside the check above, which output without any colour would pass too.
    EXPECT_TRUE(contains(colored.out, "\x1b[")) << colored.out;
    // What the runner says on standard error about a model is escaped too.
    const fs::path broken = fs::temp_directory_path() / ("kx-escapes-\x1b[2J-" + std::to_string(::getpid()) + ".json");
    // The JSON breaks off after the colon, so reading fails and the message has to name the file.
    // The file name itself carries an ESC, which makes the path the text under test.
    std::ofstream(broken) << "{\"name\": ";
    const auto failing = vkcheck({broken.string()});
    EXPECT_EQ(failing.status, 2);
    EXPECT_EQ(firstControl(failing.out), "");
    EXPECT_EQ(firstControl(failing.err), "");
    // The doubled backslash in this literal looks for the four visible characters \x1B, not for
    // the ESC byte.
    EXPECT_TRUE(contains(failing.err, "kx-escapes-\\x1B[2J-")) << failing.err;
    fs::remove(model);
    fs::remove(broken);
}

// ---------------------------------------------------------------------------
// Colour

TEST(RunnerForPeople, ColourFollowsTheOptionThenTheEnvironment) {
    // One row per combination of option and environment. The label goes into the trace, so a
    // failure tells which row it came from.
    struct Case {
        const char* label;
        std::vector<std::string> options;
        // Variables handed to vkcheck for this run; an empty value differs from a missing entry,
        // which the row with the empty NO_COLOR depends on.
        std::map<std::string, std::string> environment;
        bool colored;
    };
    // Standard output is a file here: "auto" colours it only when forced.
    const std::vector<Case> cases = {
        {"auto, not a terminal", {}, {}, false},
        {"auto, forced", {}, {{"CLICOLOR_FORCE", "1"}}, true},
        {"auto, forced with 0", {}, {{"CLICOLOR_FORCE", "0"}}, false},
        {"auto, NO_COLOR wins over the force", {}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},
        {"auto, empty NO_COLOR is unset", {}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", ""}}, true},
        {"always", {"--color", "always"}, {}, true},
        {"always beats NO_COLOR", {"--color", "always"}, {{"NO_COLOR", "1"}}, true},
        {"never beats the force", {"--color", "never"}, {{"CLICOLOR_FORCE", "1"}}, false},
        {"colour is for the text format only", {"--color", "always", "--format", "github"}, {}, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        std::vector<std::string> arguments = test.options;
        arguments.push_back(fixture("hostile.json"));
        const auto run = vkcheck(arguments, test.environment);
        // The model must yield violations: without a warning line there would be nothing to
        // colour, and the rows that expect colour could not hold.
        ASSERT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(contains(run.out, "\x1b["), test.colored);
        if (test.colored) {
            // Pins the exact bytes: bold (1) and magenta (35) around the severity word, then a
            // reset (0), so that the colour does not run on into the message.
            EXPECT_TRUE(contains(run.out, "\x1b[1;35mwarning:\x1b[0m")) << run.out;
        }
    }
}

// ---------------------------------------------------------------------------
// Statistics

TEST(RunnerForPeople, StatisticsCountEveryRuleAsTheJsonReportDoes) {
    // Two models, so that the counts have to be summed over the whole run and not taken from one
    // model.
    const std::vector<std::string> models{fixture("hostile.json"), KX_SOURCE_DIR "/examples/demo/model.json"};
    std::vector<std::string> arguments{"--format", "json", "--statistics"};
    arguments.insert(arguments.end(), models.begin(), models.end());
    const auto jsonRun = vkcheck(arguments);
    ASSERT_EQ(jsonRun.status, 1) << jsonRun.err;
    const json report = json::parse(jsonRun.out);
    // The expected counts are made from the single violations of the same report, independently of
    // its statistics member. A rule seen for the first time starts at zero.
    std::map<std::string, std::size_t> expected;
    std::map<std::string, std::string> guidelineOf;
    for (const auto& model : report["models"])
        for (const auto& violation : model["violations"]) {
            ++expected[violation["resultId"]];
            const std::string checkId = violation["checkId"];
            // Keeps what follows the last dot: morvane.orvik.jc_0610 gives jc_0610. An ID without
            // a dot stays whole, because npos + 1 is 0.
            guidelineOf[violation["resultId"]] = checkId.substr(checkId.rfind('.') + 1);
        }
    const std::size_t total = report["summary"]["violations"];

    // JSON: one entry per violated rule, most violated first.
    const json& statistics = report["statistics"];
    // Compared before the loop, since looking up an unknown ID in `expected` inserts it with a
    // zero and would change the size.
    ASSERT_EQ(statistics.size(), expected.size());
    double shares = 0;
    for (std::size_t i = 0; i < statistics.size(); ++i) {
        const std::string id = statistics[i]["resultId"];
        EXPECT_EQ(statistics[i]["count"], expected[id]) << id;
        EXPECT_EQ(statistics[i]["guideline"], guidelineOf[id]) << id;
        if (i > 0) {
            // Equal neighbours are allowed; the order among rules with the same count is checked
            // only by comparing text and JSON further down.
            EXPECT_GE(statistics[i - 1]["count"].get<std::size_t>(), statistics[i]["count"].get<std::size_t>());
        }
        shares += statistics[i]["share"].get<double>();
    }
    // In JSON a share is a fraction of 1, while the text table prints a percentage. The tolerance
    // absorbs the rounding of the floating-point sum.
    EXPECT_NEAR(shares, 1.0, 1e-9);

    // Text: the same table between the per-model summaries and the totals.
    std::vector<std::string> textArguments{"--statistics"};
    textArguments.insert(textArguments.end(), models.begin(), models.end());
    const auto text = vkcheck(textArguments);
    const auto all = lines(text.out);
    const auto head = std::find(all.begin(), all.end(), "Violations per rule:");
    ASSERT_NE(head, all.end()) << text.out;
    EXPECT_TRUE(std::regex_match(*(head + 1), std::regex(R"(  result ID\s+guideline\s+count\s+share)"))) << *(head + 1);
    // The groups are result ID, guideline, count and share, as in "  jc_0610_a  jc_0610  3
    // 37.5%". The percent sign stays outside the last group, so the number can be compared alone.
    const std::regex row(R"(  (\S+)\s+(\S+)\s+(\d+)\s+(\d+\.\d)%)");
    std::vector<std::string> order;
    // Starts after the title and the column heads; an empty line ends the table.
    for (auto line = head + 2; line != all.end() && !line->empty(); ++line) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*line, match, row)) << *line;
        order.push_back(match[1]);
        EXPECT_EQ(std::stoul(match[3]), expected[match[1]]) << *line;
        EXPECT_EQ(match[2], guidelineOf[match[1]]) << *line;
        char share[16];
        // The 100.0 comes first so that the division is done in floating point. With 3 of 8
        // violations the text is "37.5", and the longest possible one, "100.0", fits the buffer.
        std::snprintf(share, sizeof share, "%.1f", 100.0 * expected[match[1]] / total);
        EXPECT_EQ(match[4], share) << *line;
    }
    std::vector<std::string> jsonOrder;
    for (const auto& entry : statistics) jsonOrder.push_back(entry["resultId"]);
    // Both formats must list the rules in the same order, rules with equal counts included.
    EXPECT_EQ(order, jsonOrder);
    EXPECT_EQ(all.back(), "2 models, " + std::to_string(report["summary"]["blocks"].get<std::size_t>()) +
                              " blocks: " + std::to_string(total) + " violations, 0 errors");
    // Without the option there is no table.
    EXPECT_FALSE(contains(vkcheck({fixture("hostile.json")}).out, "Violations per rule:"));
}

// ---------------------------------------------------------------------------
// Rule docs

json catalog(const std::string& name) {
    // Gives the English catalog as a JSON object from message key to text. Malformed JSON makes
    // parse throw, which fails the calling test.
    return json::parse(slurp(std::string(KX_RESOURCES_DIR) + "/catalogs/en/Pravix/" + name + ".json"));
}

/// The docs, the registration table, the catalogs and the default
/// configuration describe the same checks and rules.
TEST(RunnerForPeople, DocsRegistrationsCatalogsAndDefaultsAreInStep) {
    const auto listed = vkcheck({"--list-checks", "--format", "json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const json checks = json::parse(listed.out)["checks"];
    // The count guards the loop below, which looks only at listed checks and would not notice a
    // registration that the listing leaves out.
    ASSERT_EQ(checks.size(), kRegistrationTableSize);
    const json defaults = json::parse(slurp(std::string(KX_RESOURCES_DIR) + "/config/default.json"))["configurations"]["0"];
    std::map<std::string, json> catalogs{{"orvik", catalog("orvik")}, {"styleguide", catalog("styleguide")}};

    // File names without their extension, so jc_0610.md becomes jc_0610. Compared at the end with
    // the guidelines met in the loop, which finds a doc without a check.
    std::set<std::string> documented;
    for (const auto& entry : fs::directory_iterator(kSource + "/docs/checks"))
        documented.insert(entry.path().stem().string());

    std::set<std::string> guidelines;
    for (const auto& check : checks) {
        const std::string checkId = check["checkId"];
        const std::string guideline = checkId.substr(checkId.rfind('.') + 1);
        // rfind with position 0 can match only at the start, so this is a prefix test. An ID
        // without the prefix is looked up in the styleguide catalog.
        const std::string family = checkId.rfind("morvane.orvik.", 0) == 0 ? "orvik" : "styleguide";
        SCOPED_TRACE(checkId);
        guidelines.insert(guideline);

        // A doc, built in: --explain of the check shows the source file.
        const std::string doc = slurp(kSource + "/docs/checks/" + guideline + ".md");
        ASSERT_FALSE(doc.empty()) << "no docs/checks/" << guideline << ".md";
        EXPECT_EQ(vkcheck({"--explain", checkId}).out, doc);
        EXPECT_EQ(vkcheck({"--explain", guideline}).out, doc);
        EXPECT_EQ(doc.rfind("# " + guideline + ": ", 0), 0u) << "first line names the guideline";
        // The title is the first line without its leading "# ", so it still holds the guideline:
        // "jc_0610: Operator text of operator blocks".
        EXPECT_EQ(check["title"], doc.substr(2, doc.find('\n') - 2));
        EXPECT_TRUE(contains(doc, "`" + checkId + "`"));
        for (const char* section : {"## What it flags and why", "## Blocks it examines", "## Configuration", "## Rules",
                                    "## Example", "Failing", "Passing"})
            EXPECT_TRUE(contains(doc, section)) << section;

        // Every catalog text of the guideline is quoted in its doc; a title is the doc's title.
        const json& texts = catalogs[family];
        for (const auto& [key, text] : texts.items()) {
            // The underscore belongs to the prefix: without it a guideline jc_061 would also claim
            // the texts of jc_0610.
            if (key.rfind(guideline + "_", 0) != 0) continue;
            if (key == guideline + "_title")
                EXPECT_EQ(check["title"], text) << key;
            else
                EXPECT_TRUE(contains(doc, text.get<std::string>())) << key << ": " << text;
        }

        // A default entry for the check.
        ASSERT_TRUE(defaults.contains(checkId)) << "default.json has no entry";
        std::set<std::string> parameters;
        // `defaults` is const, and operator[] on a const json must not be given a missing key; the
        // assertion above therefore has to stop the test first.
        for (const auto& parameter : defaults[checkId]["inputParameters"]) {
            parameters.insert(parameter["name"]);
            EXPECT_TRUE(contains(doc, "`" + parameter["name"].get<std::string>() + "`"))
                << "the doc does not name parameter " << parameter["name"];
        }

        // An empty list would skip the loop below and pass without checking a rule.
        ASSERT_FALSE(check["rules"].empty());
        for (const auto& rule : check["rules"]) {
            const std::string id = rule["resultId"];
            SCOPED_TRACE(id);
            EXPECT_TRUE(rule["enabled"].get<bool>()) << "the default configuration switches it on";
            // Catalog texts, looked up by the runner.
            EXPECT_FALSE(rule["summary"].get<std::string>().empty());
            EXPECT_NE(rule["summary"], id);
            EXPECT_FALSE(rule["help"].get<std::string>().empty());
            // Its own section, which --explain shows under the check's title.
            EXPECT_TRUE(contains(doc, "\n### " + id + ": ")) << "no section for the rule";
            EXPECT_TRUE(contains(doc, "Result ID `" + id + "`"));
            const auto explained = vkcheck({"--explain", id});
            EXPECT_EQ(explained.status, 0) << explained.err;
            // Where the rule carries the guideline's own name, --explain finds the check, so the
            // output is the whole doc and the checks for a single section do not apply.
            if (id == guideline) {
                EXPECT_EQ(explained.out, doc) << "a check's one rule shows the whole doc";
                continue;
            }
            EXPECT_EQ(explained.out.rfind("# " + check["title"].get<std::string>() + "\n\n### " + id + ": ", 0), 0u)
                << explained.out;
            EXPECT_TRUE(contains(explained.out, rule["summary"].get<std::string>()));
            EXPECT_TRUE(contains(explained.out, rule["help"].get<std::string>()));
            // Starts 4 characters into the first "### ", past that heading, so that any further
            // match is the section of a second rule.
            EXPECT_FALSE(contains(explained.out.substr(explained.out.find("### ") + 4), "\n### ")) << "one rule only";
            // A sub-check's switch has a default entry named after it.
            if (id != guideline && check["subChecks"].size() > 0) {
                EXPECT_TRUE(parameters.count(id)) << "default.json has no switch " << id;
            }
        }
    }
    EXPECT_EQ(documented, guidelines) << "every doc belongs to a registered check";
}

TEST(RunnerForPeople, ListChecksShowsTitlesAndRuleSummaries) {
    const auto run = vkcheck({"--list-checks"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto all = lines(run.out);
    // Two spaces part the ID from the title, and the title repeats the guideline. The iterator
    // found here anchors the two rule lines that follow.
    const auto at = std::find(all.begin(), all.end(), "morvane.orvik.jc_0610  jc_0610: Operator text of operator blocks");
    ASSERT_NE(at, all.end()) << run.out;
    EXPECT_EQ(*(at + 1), "    jc_0610_a  " + catalog("orvik")["jc_0610_a_description"].get<std::string>());
    EXPECT_EQ((at + 2)->rfind("    jc_0610_b  ", 0), 0u) << *(at + 2);

    // A rule the configuration switches off is listed, marked.
    const fs::path config = fs::temp_directory_path() / ("kx-off-" + std::to_string(::getpid()) + ".json");
    json defaults = json::parse(slurp(std::string(KX_RESOURCES_DIR) + "/config/default.json"));
    // Changes the shipped defaults in one place only, so that the mark can come from nothing else.
    // The value is a list holding the text "false", not a JSON boolean.
    for (auto& parameter : defaults["configurations"]["0"]["morvane.orvik.jc_0610"]["inputParameters"])
        if (parameter["name"] == "jc_0610_a") parameter["value"] = json::array({"false"});
    std::ofstream(config) << defaults.dump();
    const auto off = vkcheck({"--list-checks", "--config", config.string()});
    // The leading line break and indent tie the match to the start of a rule line; the mark stands
    // between the ID and the summary.
    EXPECT_TRUE(contains(off.out, "\n    jc_0610_a  (off)  ")) << off.out;
    EXPECT_FALSE(contains(off.out, "jc_0610_b  (off)")) << off.out;
    fs::remove(config);
}

}  // namespace
