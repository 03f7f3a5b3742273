// The runner's report formats, its output file, rule selection and baseline,
// end to end against the built executable.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/ReportFormats.hpp"
#include "support/Runner.hpp"
#include "support/SarifMultitool.hpp"
#include "support/Texts.hpp"
#include "support/Demo.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string& kFixtures = kxtest::kRunnerFixtures;
const std::string kDemoModel = std::string(KX_SOURCE_DIR) + "/examples/demo/model.json";
const std::string kDemoConfig = std::string(KX_SOURCE_DIR) + "/examples/demo/config.json";
// A reference to the function itself, so fixture(...) calls runnerFixture(...) under a shorter
// name; the next line does the same.
const auto& fixture = kxtest::runnerFixture;
const auto& withTestBundle = kxtest::withTestBundle;
using kxtest::contains;
using kxtest::lines;
using kxtest::slurp;
using kxtest::vkcheck;

/// A folder below the working folder (so reports can name files relative to
/// it) holding copies of fixtures under hostile file names.
class RunnerFormats : public ::testing::Test {
protected:
    // The process ID and the test's name make the folder unique among tests that run in parallel.
    // Removing it first clears what a crashed run with the same process ID may have left.
    void SetUp() override {
        folder_ = fs::path("kxformats-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    /// A copy of a fixture in the folder, named by a path relative to the working folder.
    std::string copy(const std::string& name, const std::string& as) {
        // copy_file() throws when the target exists, so a test can use each name in its folder
        // once.
        fs::copy_file(fixture(name), folder_ / as);
        return (folder_ / as).string();
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    /// Writes a report with -o and answers the file's text; the standard output stays empty.
    std::string report(std::vector<std::string> arguments, const std::string& name, int status) {
        // The option goes in front of the caller's arguments, which may already carry those of
        // withTestBundle(). The expectations do not end the test, so the text is returned even
        // after a wrong status, and a parser behind the call may then fail as well.
        const std::string file = path(name);
        arguments.insert(arguments.begin(), {"-o", file});
        const auto run = vkcheck(arguments);
        EXPECT_EQ(run.status, status) << run.err;
        EXPECT_EQ(run.out, "");
        // Remembered for writtenWithSuffix(). Files that a test writes itself, and baselines, are
        // not in this list.
        written_.push_back(file);
        return slurp(file);
    }

    std::vector<std::string> writtenWithSuffix(const std::string& suffix) const {
        std::vector<std::string> files;
        // The length is compared first because the unsigned subtraction would wrap around for a
        // name shorter than the suffix. The files come in the order they were written.
        for (const auto& file : written_)
            if (file.size() >= suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(file);
        return files;
    }

    /// Runs the report validator; an empty answer means every file passed.
    static std::string validate(const std::vector<std::string>& arguments) {
        // The script comes first, then the caller's arguments: the kind of check, "sarif" or
        // "xml", and the files it needs.
        std::vector<std::string> all{KXTEST_VALIDATE_REPORTS};
        all.insert(all.end(), arguments.begin(), arguments.end());
        const auto run = kxtest::runProcess(KXTEST_PYTHON3, all);
        if (run.status == 0) return {};
        // Status and both outputs go into the answer, so that comparing it with "" prints the
        // validator's complaint.
        return "status " + std::to_string(run.status) + ": " + run.out + run.err;
    }

    static std::string multitool(const std::vector<std::string>& files) { return kxtest::sarifMultitoolProblems(files); }

    // Relative to the working folder, which is why the expected URIs below can be built from its
    // generic_string().
    fs::path folder_;
    std::vector<std::string> written_;
};

/// A workflow command as the GitHub Actions syntax reads it:
/// "::name key=value,key=value::data", with %25, %0D, %0A in the data and
/// also %3A, %2C in the values.
struct WorkflowCommand {
    std::string name;
    std::map<std::string, std::string> properties;
    std::string data;

    static std::string unescape(const std::string& text, bool property) {
        // One pass from left to right decodes each escape once. "bad%250A" gives "bad%0A": "%25"
        // becomes "%" and the scan goes on behind it, at "0A". Replacing one escape after the
        // other over the whole text would turn the result into a line feed.
        std::vector<std::pair<std::string, char>> escapes{{"%25", '%'}, {"%0D", '\r'}, {"%0A", '\n'}};
        // Data keeps "%3A" and "%2C" as they stand, because there a colon and a comma need no
        // encoding.
        if (property) escapes.insert(escapes.end(), {{"%3A", ':'}, {"%2C", ','}});
        std::string plain;
        for (std::size_t i = 0; i < text.size();) {
            // Near the end of the text compare() sees fewer than three characters, which match no
            // escape, so a cut-off "%2" is copied as it is.
            const auto escape = std::find_if(escapes.begin(), escapes.end(),
                                             [&](const auto& entry) { return text.compare(i, 3, entry.first) == 0; });
            if (escape == escapes.end()) {
                plain += text[i++];
            } else {
                plain += escape->second;
                i += 3;
            }
        }
        return plain;
    }

    static WorkflowCommand parse(const std::string& line) {
        WorkflowCommand command;
        // rfind() with position 0 looks at the start alone, so this asks whether the line begins
        // with "::".
        EXPECT_EQ(line.rfind("::", 0), 0u) << line;
        // The first "::" behind the opening one ends the head. That holds because values encode
        // their colons; the data may contain "::" again, as the injected name in a test below
        // does.
        const std::size_t end = line.find("::", 2);
        // For "::warning file=a,line=3::text" the closing "::" is at 23, so the head is the 21
        // characters from 2: "warning file=a,line=3".
        const std::string head = line.substr(2, end - 2);
        command.data = unescape(line.substr(end + 2), false);
        // The first blank separates the name from the properties. Later blanks belong to values,
        // such as a title "kxtest_name [kxtest.name]".
        const std::size_t blank = head.find(' ');
        command.name = head.substr(0, blank);
        if (blank == std::string::npos) return command;
        std::istringstream properties(head.substr(blank + 1));
        // The split at commas comes before the decoding, so a comma inside a value, still "%2C"
        // here, does not cut it in two.
        for (std::string property; std::getline(properties, property, ',');) {
            // Only the first equals sign separates key and value; further ones stay in the value.
            const std::size_t equals = property.find('=');
            command.properties[property.substr(0, equals)] = unescape(property.substr(equals + 1), true);
        }
        return command;
    }
};

/// Per violation of the JSON report: "block resultId" → (description, recommended action).
std::multimap<std::string, std::pair<std::string, std::string>> violationsOf(const json& report) {
    // A multimap, because one block may break the same rule more than once. A key looks like
    // "sample/bad_gain kxtest_name".
    std::multimap<std::string, std::pair<std::string, std::string>> found;
    for (const auto& model : report["models"])
        for (const auto& violation : model["violations"])
            found.emplace(violation["block"].get<std::string>() + " " + violation["resultId"].get<std::string>(),
                          std::pair{violation["description"].get<std::string>(),
                                    violation["recommendedAction"].get<std::string>()});
    return found;
}

// ---------------------------------------------------------------------------
// SARIF

TEST_F(RunnerFormats, SarifCarriesEveryLeafRuleAndOneResultPerViolation) {
    // The blank and the "#" of the file name have to be encoded in a URI, which the artifact
    // locations are checked for below.
    const std::string model = copy("hostile.json", "hostile model #1.json");
    const json sarif = json::parse(report({"--format", "sarif", model}, "hostile.sarif", 1));
    // The JSON report of the same model is the yardstick: the SARIF results are compared with it
    // instead of with a list kept in the test.
    const json expected = json::parse(vkcheck({"--format", "json", model}).out);

    EXPECT_EQ(sarif["version"], "2.1.0");
    // Asserted, not expected, because the first run is read right after it.
    ASSERT_EQ(sarif["runs"].size(), 1u);
    const json& run = sarif["runs"][0];
    EXPECT_EQ(run["tool"]["driver"]["name"], "vkcheck");
    EXPECT_FALSE(run["tool"]["driver"]["version"].get<std::string>().empty());

    // Every leaf rule of the guideline bundle, whether the configuration enables it or not.
    const json& rules = run["tool"]["driver"]["rules"];
    std::set<std::string> ruleIds;
    for (const auto& rule : rules) {
        const std::string id = rule["id"];
        ruleIds.insert(id);
        const std::string guideline = rule["properties"]["guideline"];
        // A sub-check's rule ID extends its guideline: "jc_0201_e" starts with "jc_0201". Where a
        // guideline is one rule, such as db_0142, both may be equal.
        EXPECT_EQ(id.compare(0, guideline.size(), guideline), 0) << id;
        EXPECT_EQ(rule["properties"]["checkId"].get<std::string>().substr(0, 8), "morvane.") << id;
        // The doc relative to the docs folder, which names no path of this machine; no
        // helpUri (it must be absolute) without --doc-base-url.
        EXPECT_FALSE(rule.contains("helpUri")) << id;
        // The whole object is compared, so a further member in it would fail the test too.
        EXPECT_EQ(rule["properties"]["doc"], (json{{"uri", "checks/" + guideline + ".md"}, {"uriBaseId", "VKCHECK_DOCS"}}))
            << id;
        // The URI must lead to a page that exists below docs in the source tree, so a rule added
        // without its page fails here.
        EXPECT_TRUE(fs::is_regular_file(std::string(KX_SOURCE_DIR) + "/docs/" +
                                        rule["properties"]["doc"]["uri"].get<std::string>()))
            << id;
        for (const char* text : {"shortDescription", "fullDescription", "help"})
            EXPECT_FALSE(rule[text]["text"].get<std::string>().empty()) << id << " " << text;
    }
    // The set drops repeats, so equal sizes mean that no rule ID is listed twice.
    EXPECT_EQ(ruleIds.size(), rules.size());
    EXPECT_EQ(ruleIds.size(), kxtest::kBundleRules);
    for (const char* id : {"jc_0201_e", "jc_0141_a", "jc_0141_b", "jc_0630_c", "db_0142", "jc_0243"})
        EXPECT_TRUE(ruleIds.count(id)) << id;
    // A pointer, so that a missing rule stays null and the assertion ends the test before anything
    // is read through it.
    const json* e = nullptr;
    for (const auto& rule : rules)
        if (rule["id"] == "jc_0201_e") e = &rule;
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((*e)["shortDescription"]["text"], "The subsystem name contains two or more underscores in a row.");
    EXPECT_EQ((*e)["properties"]["checkId"], "morvane.orvik.jc_0201");

    // The results say what the JSON report says, violation by violation.
    const auto violations = violationsOf(expected);
    const json& results = run["results"];
    ASSERT_EQ(results.size(), violations.size());
    // Keeps the comparison from passing on a nearly empty report, where the loop below would prove
    // little.
    ASSERT_GT(results.size(), 30u);
    std::set<std::string> fingerprints;
    for (const auto& result : results) {
        EXPECT_EQ(result["level"], "warning");
        const std::string ruleId = result["ruleId"];
        // The index and the ID name the same rule twice. A reader may use either, so the index
        // must lead to the entry with that ID.
        EXPECT_EQ(rules[result["ruleIndex"].get<std::size_t>()]["id"], ruleId);
        const json& location = result["locations"][0];
        // "hostile model #1.json" becomes "hostile%20model%20%231.json": the blank is encoded as
        // %20 and the "#" as %23, since a raw "#" would start a fragment.
        EXPECT_EQ(location["physicalLocation"]["artifactLocation"]["uri"],
                  folder_.generic_string() + "/hostile%20model%20%231.json");
        const std::string block = location["logicalLocations"][0]["fullyQualifiedName"];
        const auto found = violations.find(block + " " + ruleId);
        ASSERT_NE(found, violations.end()) << block << " " << ruleId;
        EXPECT_EQ(result["message"]["text"], found->second.first + " " + found->second.second);
        // The value is taken from the first member, whatever its key, so renaming the kind of
        // fingerprint does not break this test.
        fingerprints.insert(result["partialFingerprints"].begin().value().get<std::string>());
    }
    EXPECT_EQ(fingerprints.size(), results.size()) << "each violation has its own fingerprint";
    EXPECT_TRUE(run["invocations"][0]["executionSuccessful"].get<bool>());
    EXPECT_TRUE(run["invocations"][0]["toolExecutionNotifications"].empty());

    // The hostile names arrive unchanged.
    bool sawHostile = false;
    for (const auto& result : results)
        sawHostile = sawHostile || result["locations"][0]["logicalLocations"][0]["fullyQualifiedName"] ==
                                       "hostile <&\"> model/Sub <&\">\x01\x1f/gain<&\">,:%\r\n\x07";
    EXPECT_TRUE(sawHostile);

    // The same finding keeps its fingerprint from run to run.
    const json again = json::parse(report({"--format", "sarif", model}, "again.sarif", 1));
    // The whole results are compared, not the fingerprints alone. The second log goes to another
    // file, so the name of the output must not enter them either.
    EXPECT_EQ(again["runs"][0]["results"], results);
}

TEST_F(RunnerFormats, SarifTurnsErrorEntriesIntoNotificationsAndAFailedRunIntoExecutionFailure) {
    const std::string good = copy("violations.json", "good.json");
    const std::string bad = copy("malformed.json", "bad.json");
    // Status 2 comes from the unreadable model. violations.json alone ends with 1, even though one
    // of its blocks makes a check throw.
    const json sarif = json::parse(report(withTestBundle({"--format", "sarif", good, bad}), "errors.sarif", 2));
    const json& run = sarif["runs"][0];
    const json& invocation = run["invocations"][0];
    EXPECT_FALSE(invocation["executionSuccessful"].get<bool>());

    // The good model is reported all the same.
    EXPECT_EQ(run["results"].size(), 4u);
    const json& notes = invocation["toolExecutionNotifications"];
    // One notification for the check that throws and one for the model that cannot be parsed, in
    // the order of the models on the command line.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0]["level"], "error");
    EXPECT_EQ(notes[0]["descriptor"]["id"], "kxtest.throwing");
    // An error at a block names the block; the unreadable model below has no block to name, so its
    // entry is found by the file.
    EXPECT_EQ(notes[0]["locations"][0]["logicalLocations"][0]["fullyQualifiedName"], "sample/Group/boom");
    EXPECT_TRUE(contains(notes[0]["message"]["text"], "cannot judge a block named boom"));
    EXPECT_EQ(notes[1]["locations"][0]["physicalLocation"]["artifactLocation"]["uri"],
              folder_.generic_string() + "/bad.json");
    EXPECT_TRUE(contains(notes[1]["message"]["text"], "bad.json")) << notes[1];
    EXPECT_TRUE(contains(notes[1]["message"]["text"], "line 3")) << notes[1];

    // Rules of another bundle come from its leaves and its results.
    std::set<std::string> ids;
    for (const auto& rule : run["tool"]["driver"]["rules"]) ids.insert(rule["id"]);
    // The dotted IDs are check IDs and the others result IDs, so kxtest.name and kxtest_name both
    // appear. kxtest.throwing is also the rule that the first notification refers to.
    EXPECT_EQ(ids, (std::set<std::string>{"kxtest.name", "kxtest.throwing", "kxtest_composite_a", "kxtest_name",
                                          "kxtest_plain"}));
}

TEST_F(RunnerFormats, EverySarifLogTheTestsWriteValidatesAgainstTheSchema) {
    const std::string hostile = copy("hostile.json", "hostile, model.json");
    report({"--format", "sarif", hostile}, "hostile.sarif", 1);
    report({"--format", "sarif", fixture("hostile.json")}, "absolute.sarif", 1);
    report(withTestBundle({"--format", "sarif", fixture("violations.json"), fixture("malformed.json")}), "bad.sarif", 2);
    report(withTestBundle({"--format", "sarif", fixture("clean.json")}), "clean.sarif", 0);
    // This run writes the baseline that the next one reads, so the two must stay in this order.
    // Recording violations does not hide them: the status is still 1.
    report(withTestBundle({"--format", "sarif", "--write-baseline", path("b.json"), fixture("violations.json")}),
           "baseline-written.sarif", 1);
    // With all four violations known the status falls to 0, so this covers a log of a run with
    // suppressed findings.
    report(withTestBundle({"--format", "sarif", "--baseline", path("b.json"), fixture("violations.json")}),
           "baseline.sarif", 0);
    report({"--format", "sarif", "--select", "jc_0201", hostile}, "selected.sarif", 1);
    fs::copy_file(kDemoModel, path("demo.json"));
    report({"--format", "sarif", "--doc-base-url", "https://docs.example/vkcheck", "--config", kDemoConfig,
            path("demo.json")},
           "demo.sarif", 1);

    std::vector<std::string> arguments{"sarif", KXTEST_SARIF_SCHEMA};
    const auto files = writtenWithSuffix(".sarif");
    // The eight reports above. b.json is no report, and the logs altered below are written
    // directly, so neither counts. A further report() call with a .sarif name must raise this
    // number.
    ASSERT_EQ(files.size(), 8u);
    arguments.insert(arguments.end(), files.begin(), files.end());
    EXPECT_EQ(validate(arguments), "");

    // The SARIF Multitool, which no one here wrote, finds no error and no warning:
    // every result has its region, the tool its information URI.
    ASSERT_TRUE(fs::exists(KXTEST_SARIF_MULTITOOL)) << "tools.SarifSchemaFetched installs it";
    EXPECT_EQ(multitool(files), "");
    // It does warn of results without a region.
    json unlocated = json::parse(slurp(path("demo.sarif")));
    for (auto& result : unlocated["runs"][0]["results"]) result["locations"][0]["physicalLocation"].erase("region");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool opens it.
    std::ofstream(path("unlocated.sarif")) << unlocated.dump();
    const std::string warned = multitool({path("unlocated.sarif")});
    EXPECT_TRUE(contains(warned, "SARIF2017")) << warned;

    // The validator does catch a log that breaks the schema.
    json broken = json::parse(slurp(files.front()));
    // SARIF knows the levels none, note, warning and error, so this one word breaks the schema and
    // nothing else does.
    broken["runs"][0]["results"][0]["level"] = "fatal";
    std::ofstream(path("broken.sarif")) << broken.dump();
    EXPECT_NE(validate({"sarif", KXTEST_SARIF_SCHEMA, path("broken.sarif")}), "");
}

// ---------------------------------------------------------------------------
// JUnit

TEST_F(RunnerFormats, JunitHasASuitePerModelACasePerLeafRuleAndAFailurePerViolation) {
    const std::string hostile = copy("hostile.json", "hostile.json");
    // The file name carries characters that XML must escape, which tests the attributes and
    // messages naming the file.
    const std::string bad = copy("malformed.json", "bad <&>.json");
    const std::string xml = report({"--format", "junit", hostile, bad}, "report.xml", 2);
    // The expectation covers the readable model alone, so its totals can be compared with the
    // first suite.
    const json expected = json::parse(vkcheck({"--format", "json", hostile}).out);

    // Well-formed XML 1.0 by a strict parser, control characters and all.
    EXPECT_EQ(validate({"xml", path("report.xml")}), "");

    pugi::xml_document document;
    // As written: no whitespace folding in attributes, no line-end conversion.
    const unsigned exact = pugi::parse_default & ~pugi::parse_wconv_attribute & ~pugi::parse_eol;
    ASSERT_TRUE(document.load_string(xml.c_str(), exact)) << xml.substr(0, 500);
    const auto suites = document.child("testsuites");
    // Collected into a vector so that the suites can be reached by index: they follow the order of
    // the command line.
    std::vector<pugi::xml_node> suiteList;
    for (auto suite : suites.children("testsuite")) suiteList.push_back(suite);
    ASSERT_EQ(suiteList.size(), 2u);

    const auto suite = suiteList[0];
    // The suite is named after the model's own name, not after its file, and the parser gives it
    // back with the entities undone.
    EXPECT_STREQ(suite.attribute("name").value(), "hostile <&\"> model");
    // A test case per finding, named by its rule and block, with the line of the
    // block in the file; the rules without findings pass, one test case each.
    std::size_t cases = 0;
    std::multiset<std::string> failures;  // "message resultId"
    std::set<std::string> passing;
    for (auto testcase : suite.children("testcase")) {
        ++cases;
        const std::string name = testcase.attribute("name").value();
        const auto failure = testcase.child("failure");
        if (!failure) {
            passing.insert(name);
            // A passing rule has no block, so there is no line it could point to.
            EXPECT_FALSE(testcase.attribute("line")) << name;
            continue;
        }
        // Two findings must not share a test case, or the number of failed cases would fall below
        // the number of violations.
        EXPECT_EQ(std::distance(testcase.children("failure").begin(), testcase.children("failure").end()), 1) << name;
        const std::string type = failure.attribute("type").value();
        EXPECT_EQ(name.rfind(type + ": hostile <&\"> model/", 0), 0u) << name;
        // The first seven characters of a result ID are the guideline: "jc_0201_e" gives
        // "jc_0201".
        EXPECT_EQ(std::string(testcase.attribute("classname").value()), type.substr(0, 7)) << "the guideline";
        EXPECT_STREQ(testcase.attribute("file").value(), hostile.c_str());
        EXPECT_GT(testcase.attribute("line").as_uint(), 1u) << name;
        // The key joins message and result ID. A multiset keeps equal failures, so a lost or
        // doubled one is noticed.
        failures.insert(std::string(failure.attribute("message").value()) + " " + type);
    }
    const std::size_t violations = expected["summary"]["violations"];
    EXPECT_EQ(failures.size(), violations);
    EXPECT_EQ(suite.attribute("failures").as_uint(), violations);
    EXPECT_EQ(suite.attribute("tests").as_uint(), cases);
    // Each test case is either one violation or one rule without findings, so the two counts must
    // add up to all the cases.
    EXPECT_EQ(cases, violations + passing.size());

    // Control characters but the line feed are shown as \uXXXX (the fixture has no C1 controls).
    auto shown = [](const std::string& text) {
        std::string result;
        // Read as unsigned char, because bytes of UTF-8 text from 0x80 up would be negative in a
        // signed char and pass for control characters.
        for (const unsigned char c : text) {
            if ((c < 0x20 && c != '\n') || c == 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04X", c);
                result += buffer;
            } else {
                result += static_cast<char>(c);
            }
        }
        return result;
    };
    // Built the way the messages should be: block, colon, description, with the control characters
    // shown, then the result ID. Comparing two multisets leaves the order of the test cases open.
    std::multiset<std::string> expectedFailures;
    for (const auto& model : expected["models"])
        for (const auto& violation : model["violations"])
            expectedFailures.insert(shown(violation["block"].get<std::string>() + ": " +
                                          violation["description"].get<std::string>()) +
                                    " " + violation["resultId"].get<std::string>());
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [](const std::string& failure) {
        return failure.rfind("hostile <&\"> model/Sub <&\">\\u0001\\u001F/gain<&\">,:%\\u000D\n\\u0007: ", 0) == 0;
    })) << "the fixture's most hostile name";

    // The unreadable model: its own suite, naming file and place.
    const auto broken = suiteList[1];
    // Compared after parsing, so the "<&>" of the file name must have been escaped in the XML and
    // comes back unchanged.
    EXPECT_EQ(std::string(broken.attribute("file").value()), bad);
    const auto error = broken.child("testcase").child("error");
    // Reading from a missing pugixml node gives empty values instead of failing, so the node
    // itself is asserted first.
    ASSERT_TRUE(error);
    EXPECT_TRUE(contains(error.attribute("message").value(), "bad <&>.json")) << error.attribute("message").value();
    EXPECT_TRUE(contains(error.attribute("message").value(), "line 3"));
    EXPECT_EQ(suites.attribute("errors").as_uint(), 1u);
}

TEST_F(RunnerFormats, JunitMarksRulesTheRunDoesNotDriveAsSkippedAndErrorsOnTheirCheck) {
    const std::string xml = report(withTestBundle({"--format", "junit", fixture("violations.json")}), "r.xml", 1);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    // The nodes are handles into the document and become invalid when it is loaded again, so what
    // is needed from this map must be read before the next load_string().
    std::map<std::string, pugi::xml_node> cases;
    for (auto testcase : document.child("testsuites").child("testsuite").children("testcase"))
        cases[testcase.attribute("name").value()] = testcase;
    // Each finding of a rule is a test case of its own, at the block's line.
    for (const auto& [name, line] : {std::pair{"kxtest_name: sample/bad_gain", 3u},
                                     std::pair{"kxtest_name: sample/Group/very_bad", 7u}}) {
        // Asserted before the lookups below, because operator[] would add an empty node for a
        // missing name.
        ASSERT_TRUE(cases.count(name)) << name;
        EXPECT_TRUE(cases[name].child("failure")) << name;
        EXPECT_EQ(cases[name].attribute("line").as_uint(), line) << name;
    }
    EXPECT_FALSE(cases.count("kxtest_name")) << "a rule with findings has no passing test case";
    // An error entry is a test case of its own too.
    ASSERT_TRUE(cases.count("kxtest.throwing: sample/Group/boom"));
    EXPECT_TRUE(contains(cases["kxtest.throwing: sample/Group/boom"].child("error").text().get(), "sample/Group/boom"));

    // The sub-check is ignored by its own ID while the other checks run on, so the status stays 1.
    const std::string ignored = report(withTestBundle({"--format", "junit", "--ignore", "kxtest_composite_a",
                                                       fixture("violations.json")}),
                                       "ignored.xml", 1);
    ASSERT_TRUE(document.load_string(ignored.c_str()));
    bool sawComposite = false;
    for (auto testcase : document.child("testsuites").child("testsuite").children("testcase"))
        sawComposite = sawComposite || std::string(testcase.attribute("name").value()) == "kxtest_composite_a";
    EXPECT_FALSE(sawComposite) << "an ignored leaf makes no result, so the test bundle knows no rule of it";

    // Rules without findings stay visible as passing test cases.
    const std::string clean = report({"--format", "junit", fixture("clean.json")}, "clean.xml", 0);
    ASSERT_TRUE(document.load_string(clean.c_str()));
    // A test case that passed has no child element; a failure, an error or a skip would each add
    // one. The negation counts as 1 for such a case, so the sum is the number of rules passed.
    std::size_t passing = 0;
    for (auto testcase : document.child("testsuites").child("testsuite").children("testcase"))
        passing += !testcase.first_child();
    // This run uses no test bundle, so the number is that of the guideline bundle: a clean model
    // passes each of its rules.
    EXPECT_EQ(passing, kxtest::kBundleRules);

    // The guideline bundle's rules are known up front: an ignored one is skipped.
    const std::string real = report({"--format", "junit", "--ignore", "jc_0201_e", fixture("hostile.json")},
                                    "real.xml", 1);
    ASSERT_TRUE(document.load_string(real.c_str()));
    for (auto testcase : document.child("testsuites").child("testsuite").children("testcase")) {
        const std::string name = testcase.attribute("name").value();
        // Checks both directions at once: the ignored rule must be skipped, and no other test case
        // may be.
        EXPECT_EQ(bool(testcase.child("skipped")), name == "jc_0201_e") << name;
    }
}

// ---------------------------------------------------------------------------
// GitHub annotations

TEST_F(RunnerFormats, GithubAnnotationsAreOneEscapedLinePerViolation) {
    // A comma, a colon and a percent sign each have a meaning in the properties of a workflow
    // command, so the path must be encoded there.
    const std::string model = copy("hostile.json", "a,b:c%.json");
    const auto run = vkcheck({"--format", "github", model});
    ASSERT_EQ(run.status, 1) << run.err;
    const json expected = json::parse(vkcheck({"--format", "json", model}).out);
    const auto all = lines(run.out);
    // One line per violation and the closing notice. A line end leaking out of a block name would
    // make the count too high.
    ASSERT_EQ(all.size(), violationsOf(expected).size() + 1);

    const std::string file = "file=" + folder_.generic_string() + "/a%2Cb%3Ac%25.json,line=";
    // Stops before the last line, which is the notice and names no file.
    for (std::size_t i = 0; i + 1 < all.size(); ++i) {
        EXPECT_EQ(all[i].rfind("::warning " + file, 0), 0u) << all[i];
        EXPECT_FALSE(contains(all[i], "\r")) << all[i];
    }
    // The notice is the last line, so the number of violations is one less than the number of
    // lines.
    EXPECT_EQ(all.back(), "::notice title=vkcheck::" + std::to_string(all.size() - 1) + " violations, 0 errors in 1 models");
    // The block "gain<&\">,:%\r\n\a": the message keeps : and , encodes %, CR and LF as
    // the command syntax says, and shows the other control characters as escapes,
    // never raw: the log may be read on a terminal.
    EXPECT_TRUE(contains(run.out, "title=jc_0231_a [morvane.orvik.jc_0231]::hostile <&\"> model/Sub <&\">\\x01\\x1F/"
                                  "gain<&\">,:%25%0D%0A\\x07: The block name"))
        << run.out;

    const std::string bad = copy("malformed.json", "bad.json");
    const auto broken = vkcheck({"--format", "github", model, bad});
    EXPECT_EQ(broken.status, 2);
    // The colon in the title is encoded as %3A because it stands in a property. The title follows
    // the file directly: this error gives no line.
    EXPECT_TRUE(contains(broken.out, "::error file=" + folder_.generic_string() + "/bad.json,title=vkcheck%3A model not read::"))
        << broken.out;
}

// ---------------------------------------------------------------------------
// Output files and write errors

TEST_F(RunnerFormats, OutputFileHoldsTheReportAndIsReplacedOnlyWhenComplete) {
    const std::string model = fixture("violations.json");
    const auto onStdout = vkcheck(withTestBundle({"--format", "json", model}));
    // The formats come from the runner's own list, so a new one is tested without a change to this
    // loop.
    for (const std::string& format : vkcheck::reportFormatNames()) {
        SCOPED_TRACE(format);
        const std::string target = path("report." + format);
        // The old text is shorter than a report and can be told from one, so a file left untouched
        // would be noticed.
        std::ofstream(target) << "old report";
        const auto run = vkcheck(withTestBundle({"--format", format, "--output", target, model}));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");
        const std::string written = slurp(target);
        EXPECT_NE(written, "old report");
        // Byte for byte what a run without --output prints, so the choice of target does not
        // affect the report.
        EXPECT_EQ(written, vkcheck(withTestBundle({"--format", format, model})).out);
    }
    EXPECT_EQ(slurp(path("report.json")), onStdout.out);

    // A run that fails before its report leaves the old file alone.
    const auto failed = vkcheck(withTestBundle({"-o", path("report.json"), "--select", "nonesuch", model}));
    // The selection "nonesuch" matches no check, which is an error of the command line and ends
    // the run before there is a report.
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(slurp(path("report.json")), onStdout.out);

    // No temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // One report per format, six in all. A leftover temporary file would raise the count, and so
    // does a new format, which then needs this number changed.
    EXPECT_EQ(names.size(), 6u) << ::testing::PrintToString(names);
}

TEST_F(RunnerFormats, WriteErrorsEndWithStatusTwoAndNameTheTarget) {
    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        // Where the runner's standard output goes; empty for the cases whose output is named by an
        // option.
        std::string stdoutTo;
        std::string target;  // expected in the message
    };
    fs::create_directories(folder_ / "folder");
    // /dev/full can be opened, but writes to it fail with "no space left". A short report may sit
    // in a buffer until it is flushed, so these cases also need the error noticed at the end of
    // the output.
    const std::vector<Case> cases = {
        {"standard output on a full device", withTestBundle({fixture("violations.json")}), "/dev/full",
         "standard output"},
        {"json on a full device", withTestBundle({"--format", "json", fixture("clean.json")}), "/dev/full",
         "standard output"},
        {"listing on a full device", withTestBundle({"--list-checks"}), "/dev/full", "standard output"},
        {"output file on a full device", withTestBundle({"-o", "/dev/full", fixture("violations.json")}), "",
         "/dev/full"},
        {"output file in a missing folder", withTestBundle({"-o", path("absent/r.txt"), fixture("clean.json")}), "",
         path("absent/r.txt")},
        {"output file that is a folder", withTestBundle({"-o", path("folder"), fixture("clean.json")}), "",
         path("folder")},
        {"baseline on a full device", withTestBundle({"--write-baseline", "/dev/full", fixture("clean.json")}), "",
         "/dev/full"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const auto run = vkcheck(test.arguments, {}, test.stdoutTo);
        // clean.json alone would end with 0 and violations.json with 1, so the 2 shows that the
        // failed write decides the status.
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(contains(run.err, "vkcheck: " + test.target + ":")) << run.err;
    }
}

// ---------------------------------------------------------------------------
// Rule selection

TEST_F(RunnerFormats, SelectionFiltersTheLeavesTheWalkDrives) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        // A multiset, since the number of violations per result ID counts: kxtest_name is reported
        // for two blocks.
        std::multiset<std::string> results;  // result IDs reported
    };
    // A selection may name a check ("kxtest.name"), its guideline ("name") or a sub-check
    // ("kxtest_composite_a"). kxtest_plain is a result of kxtest.throwing, so it comes and goes
    // with that check. Where a check is both selected and ignored, ignoring wins.
    const std::vector<Case> testBundle = {
        {"everything", {}, {"kxtest_name", "kxtest_name", "kxtest_composite_a", "kxtest_plain"}},
        {"a check ID", {"--select", "kxtest.name"}, {"kxtest_name", "kxtest_name"}},
        {"a guideline ID", {"--select", "name"}, {"kxtest_name", "kxtest_name"}},
        {"a sub-check", {"--select", "kxtest_composite_a"}, {"kxtest_composite_a"}},
        {"a list and a repeat", {"--select", "kxtest.name,composite", "--select", "throwing"},
         {"kxtest_name", "kxtest_name", "kxtest_composite_a", "kxtest_plain"}},
        {"ignoring a check", {"--ignore", "kxtest.throwing"}, {"kxtest_name", "kxtest_name", "kxtest_composite_a"}},
        {"ignoring a sub-check", {"--ignore", "kxtest_composite_a"}, {"kxtest_name", "kxtest_name", "kxtest_plain"}},
        {"selecting and ignoring", {"--select", "kxtest.composite,kxtest.name", "--ignore", "composite"},
         {"kxtest_name", "kxtest_name"}},
        {"a sub-check type 5 disables", {"--config-type", "5", "--select", "kxtest.composite"}, {}},
    };
    for (const auto& test : testBundle) {
        SCOPED_TRACE(test.label);
        std::vector<std::string> arguments = test.options;
        arguments.insert(arguments.end(), {"--format", "json", fixture("violations.json")});
        const auto run = vkcheck(withTestBundle(arguments));
        // Both 0 and 1 are fine, because the sub-check that type 5 disables leaves nothing to
        // report; 2 would mean a refused option or a failed run.
        ASSERT_LE(run.status, 1) << run.err;
        std::multiset<std::string> results;
        const json report = json::parse(run.out);
        for (const auto& violation : report["models"][0]["violations"]) results.insert(violation["resultId"]);
        EXPECT_EQ(results, test.results);
        // A check left out makes no error either.
        const bool throwingDriven = report["models"][0]["errors"].size() == 1;
        EXPECT_EQ(throwingDriven, test.results.count("kxtest_plain") == 1);
    }

    // The results stay empty in this table and are not compared: what is expected is filtered out
    // of an unrestricted run below.
    const std::vector<Case> guidelines = {
        {"a check without rule switches", {"--select", "jc_0081"}, {}},
        {"a result ID of a composite", {"--select", "jc_0201_e"}, {}},
        {"one result ID of a check that makes two", {"--select", "jc_0141_a"}, {}},
    };
    const auto all = json::parse(vkcheck({"--format", "json", fixture("hostile.json")}).out);
    for (const auto& test : guidelines) {
        SCOPED_TRACE(test.label);
        std::vector<std::string> arguments = test.options;
        arguments.insert(arguments.end(), {"--format", "json", fixture("hostile.json")});
        const auto run = vkcheck(arguments);
        ASSERT_EQ(run.status, 1) << run.err;
        std::multiset<std::string> expected;
        // Each of these cases has the form "--select ID", so the ID is the second option.
        const std::string selected = test.options[1];
        for (const auto& violation : all["models"][0]["violations"]) {
            const std::string id = violation["resultId"];
            // "jc_0201_e" is matched as a result ID. "jc_0081" is matched as a part of the check
            // ID, as "jc_0201" is a part of "morvane.orvik.jc_0201".
            if (id == selected || violation["checkId"].get<std::string>().find(selected) != std::string::npos)
                expected.insert(id);
        }
        std::multiset<std::string> results;
        const json report = json::parse(run.out);
        for (const auto& violation : report["models"][0]["violations"]) results.insert(violation["resultId"]);
        // Without this, a selection that finds nothing would agree with an empty expectation.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(results, expected);
    }

    // Selection never enables what the configuration switches off.
    json configuration = json::parse(slurp(std::string(KX_RESOURCES_DIR) + "/config/default.json"));
    // Only the switch of jc_0201_e is turned off, in configuration 0, and the rest of the default
    // file stays. The value is an array holding the text "false", not a boolean.
    for (auto& parameter : configuration["configurations"]["0"]["morvane.orvik.jc_0201"]["inputParameters"])
        if (parameter["name"] == "jc_0201_e") parameter["value"] = json::array({"false"});
    std::ofstream(path("config.json")) << configuration.dump();
    const auto switchedOff =
        vkcheck({"--config", path("config.json"), "--select", "jc_0201_e", "--format", "json", fixture("hostile.json")});
    // The rule is selected and hostile.json breaks it under the default configuration, so a 0 here
    // comes from the switch alone.
    EXPECT_EQ(switchedOff.status, 0) << switchedOff.err;
    EXPECT_EQ(json::parse(switchedOff.out)["summary"]["violations"], 0);

    // Ignoring one result ID keeps the other of the same check.
    const auto withoutA = json::parse(vkcheck({"--format", "json", "--ignore", "jc_0141_a", fixture("hostile.json")}).out);
    std::set<std::string> ids;
    for (const auto& violation : withoutA["models"][0]["violations"]) ids.insert(violation["resultId"]);
    EXPECT_FALSE(ids.count("jc_0141_a"));
    EXPECT_TRUE(ids.count("jc_0141_b"));
    // hostile.json has exactly one jc_0141_a violation, so ignoring it lowers the total by one and
    // must leave all the rest.
    EXPECT_EQ(withoutA["summary"]["violations"].get<std::size_t>(), all["summary"]["violations"].get<std::size_t>() - 1);
}

// ---------------------------------------------------------------------------
// Baseline

TEST_F(RunnerFormats, BaselineSuppressesKnownViolationsAndReportsNewOnes) {
    const std::string baseline = path("baseline.json");
    const auto write = vkcheck(withTestBundle({"--write-baseline", baseline, fixture("violations.json")}));
    // Writing a baseline does not accept the violations in the same run; they still give status 1.
    EXPECT_EQ(write.status, 1) << write.err;
    const json recorded = json::parse(slurp(baseline));
    EXPECT_EQ(recorded["vkcheckBaseline"], 1);
    // The entries are sorted by block path and not kept in the order of the report, where
    // sample/bad_gain comes first: "sample/Group" precedes "sample/bad_gain" because "G" sorts
    // before "b". The error at the block boom is not recorded.
    EXPECT_EQ(recorded["entries"],
              (json::array({{{"model", "sample"}, {"block", "sample/Group/twin"}, {"resultId", "kxtest_composite_a"}},
                            {{"model", "sample"}, {"block", "sample/Group/very_bad"}, {"resultId", "kxtest_name"}},
                            {{"model", "sample"}, {"block", "sample/bad_gain"}, {"resultId", "kxtest_name"}},
                            {{"model", "sample"}, {"block", "sample/plain"}, {"resultId", "kxtest_plain"}}})));

    // The same model: every violation known, the error entry still there.
    const auto same = vkcheck(withTestBundle({"--baseline", baseline, fixture("violations.json")}));
    // The remaining error entry does not raise the status: with its violations suppressed the run
    // counts as passed.
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(lines(same.out).back(), "1 model, 6 blocks: 0 violations, 1 error, 4 suppressed by the baseline");

    // A changed model: one block renamed, one new bad block.
    json model = json::parse(slurp(fixture("violations.json")));
    // Renaming the first block removes the violation at sample/bad_gain and leaves its baseline
    // entry without a match. The added block brings one that no entry covers.
    model["blocks"][0]["name"] = "fine_gain";
    model["blocks"].push_back({{"name", "another_bad"}, {"type", "Gain"}, {"typeCode", 1}});
    std::ofstream(path("changed.json")) << model.dump();
    const auto changed =
        vkcheck(withTestBundle({"--baseline", baseline, "--verbose", "--format", "json", path("changed.json")}));
    EXPECT_EQ(changed.status, 1) << changed.err;
    const json report = json::parse(changed.out);
    ASSERT_EQ(report["models"][0]["violations"].size(), 1u);
    EXPECT_EQ(report["models"][0]["violations"][0]["block"], "sample/another_bad");
    // Of the four recorded violations one is gone with the old name, so three are suppressed; the
    // new block's is the one reported.
    EXPECT_EQ(report["summary"]["suppressed"], 3);
    EXPECT_EQ(report["summary"]["violations"], 1);
    // The stale entries go to standard error, so the JSON on standard output can still be parsed.
    EXPECT_TRUE(contains(changed.err, "stale entry: model \"sample\", block \"sample/bad_gain\", result kxtest_name"))
        << changed.err;

    // Stale entries are listed only under --verbose.
    const auto quiet = vkcheck(withTestBundle({"--baseline", baseline, path("changed.json")}));
    EXPECT_FALSE(contains(quiet.err, "stale")) << quiet.err;

    // Keys hold no handle: a second run of the model writes the same baseline.
    vkcheck(withTestBundle({"--write-baseline", path("again.json"), fixture("violations.json")}));
    // Compared as text, so the order of the entries and the layout have to be repeatable too.
    EXPECT_EQ(slurp(path("again.json")), slurp(baseline));
}

TEST_F(RunnerFormats, OneEntrySuppressesOneViolationOfItsKey) {
    json model = json::parse(slurp(fixture("violations.json")));
    // Of the three entries one fits. The second has the wrong model name, and the third the wrong
    // result ID, since sample/plain breaks kxtest_plain.
    std::ofstream(path("baseline.json")) << json{
        {"vkcheckBaseline", 1},
        {"entries", json::array({{{"model", "sample"}, {"block", "sample/bad_gain"}, {"resultId", "kxtest_name"}},
                                 {{"model", "other"}, {"block", "sample/Group/very_bad"}, {"resultId", "kxtest_name"}},
                                 {{"model", "sample"}, {"block", "sample/plain"}, {"resultId", "kxtest_name"}}})}}
        .dump();
    const auto run = vkcheck(withTestBundle({"--baseline", path("baseline.json"), "--verbose", "--format", "json",
                                             fixture("violations.json")}));
    EXPECT_EQ(run.status, 1);
    const json report = json::parse(run.out);
    EXPECT_EQ(report["summary"]["suppressed"], 1);
    // Four violations less the one suppressed: the two entries that do not fit must not hide
    // anything.
    EXPECT_EQ(report["summary"]["violations"], 3);
    // The model name and the result ID are part of the key.
    EXPECT_TRUE(contains(run.err, "model \"other\"")) << run.err;
    // An entry that matches in block and model but not in result ID is listed as stale, just like
    // one of another model.
    EXPECT_TRUE(contains(run.err, "block \"sample/plain\", result kxtest_name")) << run.err;
}

// ---------------------------------------------------------------------------
// One bad model among good ones

TEST_F(RunnerFormats, AnUnreadableModelIsAnErrorEntryAndTheOthersAreStillReported) {
    const std::string bad = copy("malformed.json", "bad.json");
    // The unreadable model stands in the middle, so the test shows that the run goes on after it
    // and not just that earlier results survive.
    const std::vector<std::string> models{fixture("clean.json"), bad, fixture("violations.json")};

    std::vector<std::string> arguments{"--format", "json"};
    arguments.insert(arguments.end(), models.begin(), models.end());
    const auto run = vkcheck(withTestBundle(arguments));
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(contains(run.err, "bad.json")) << run.err;
    const json report = json::parse(run.out);
    ASSERT_EQ(report["models"].size(), 3u);
    EXPECT_EQ(report["models"][0]["name"], "clean");
    EXPECT_EQ(report["models"][1]["file"], bad);
    // The name is inside the file that could not be parsed, so the entry has null there and is
    // recognized by its file.
    EXPECT_TRUE(report["models"][1]["name"].is_null());
    ASSERT_EQ(report["models"][1]["errors"].size(), 1u);
    const std::string message = report["models"][1]["errors"][0]["message"];
    EXPECT_TRUE(contains(message, "bad.json") && contains(message, "line 3")) << message;
    EXPECT_EQ(report["models"][2]["violations"].size(), 4u);
    // The unreadable model counts as a model but adds no blocks: 1 of clean.json and 6 of
    // violations.json make 7. The two errors are the throwing check and the unreadable file.
    EXPECT_EQ(report["summary"], (json{{"models", 3}, {"blocks", 7}, {"violations", 4}, {"errors", 2}}));

    std::vector<std::string> text = withTestBundle({});
    text.insert(text.end(), models.begin(), models.end());
    const auto textRun = vkcheck(text);
    EXPECT_EQ(textRun.status, 2);
    EXPECT_TRUE(contains(textRun.out, bad + ": error: " + bad)) << textRun.out;
    EXPECT_TRUE(contains(textRun.out, "[model]\n")) << textRun.out;
    // The place 3:15 is the line and column where the name's opening quote stands, the same
    // numbers that the JSON report gives.
    EXPECT_TRUE(contains(textRun.out, fixture("violations.json") + ":3:15: sample/bad_gain: warning: ")) << textRun.out;
    EXPECT_EQ(lines(textRun.out).back(), "3 models, 7 blocks: 4 violations, 2 errors");
}

}  // namespace

// ---------------------------------------------------------------------------
// Locations: every format says where the block's name stands in the file

namespace {

// Lines and columns count from 1 and the end column is the one behind the last character, so a
// name of n characters in quotes ends n + 2 columns after its start.
json locationOf(unsigned line, unsigned column, unsigned endLine, unsigned endColumn) {
    return json{{"line", line}, {"column", column}, {"endLine", endLine}, {"endColumn", endColumn}};
}

TEST_F(RunnerFormats, JsonAndSarifLocateEachFindingAndKeepItThroughAMerge) {
    const std::string violations = copy("violations.json", "violations.json");
    const std::string clean = copy("clean.json", "clean.json");
    // this-> is needed because the variable declared here hides the fixture's report() from its
    // own initializer on.
    const json report = json::parse(this->report(withTestBundle({"--format", "json", violations}), "a.json", 1));
    const json& found = report["models"][0]["violations"];
    ASSERT_EQ(found.size(), 4u);
    // The name value with its quotes: "bad_gain" on line 3 from column 15, the end exclusive.
    EXPECT_EQ(found[0]["block"], "sample/bad_gain");
    // "bad_gain" has 8 letters and 2 quotes, so it covers 10 columns: 15 + 10 = 25.
    EXPECT_EQ(found[0]["location"], locationOf(3, 15, 3, 25));
    EXPECT_EQ(found[1]["location"], locationOf(7, 19, 7, 29));

    const json sarif = json::parse(this->report(withTestBundle({"--format", "sarif", violations}), "a.sarif", 1));
    const json& run = sarif["runs"][0];
    // The unit of the columns has to be stated in the log, since a character outside the basic
    // plane counts as two UTF-16 units.
    EXPECT_EQ(run["columnKind"], "utf16CodeUnits");
    // The same place as in the JSON report, under SARIF's own member names.
    EXPECT_EQ(run["results"][0]["locations"][0]["physicalLocation"]["region"],
              (json{{"startLine", 3}, {"startColumn", 15}, {"endLine", 3}, {"endColumn", 25}}));

    // merge joins the shares' reports member for member: the locations stay.
    this->report(withTestBundle({"--format", "json", "--shard", "1/2", clean, violations}), "b.json", 0);
    // Each shard gets one of the two models: clean.json falls to the first, with status 0, and
    // violations.json to this one, with status 1.
    this->report(withTestBundle({"--format", "json", "--shard", "2/2", clean, violations}), "a2.json", 1);
    // The models are swapped for SARIF, so here the first shard has the violations. The two merges
    // thus meet the share with findings in different positions.
    this->report(withTestBundle({"--format", "sarif", "--shard", "1/2", violations, clean}), "a2.sarif", 1);
    this->report(withTestBundle({"--format", "sarif", "--shard", "2/2", violations, clean}), "b.sarif", 0);
    const auto mergedJson = vkcheck({"merge", path("b.json"), path("a2.json")});
    ASSERT_EQ(mergedJson.status, 1) << mergedJson.err;
    const json joined = json::parse(mergedJson.out);
    // b.json, the share with the clean model, is given first, so the violations are in the second
    // model of the joined report.
    ASSERT_EQ(joined["models"][1]["violations"].size(), found.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(joined["models"][1]["violations"][i]["location"], found[i]["location"]) << i;
    const auto mergedSarif = vkcheck({"merge", "-o", path("merged.sarif"), path("a2.sarif"), path("b.sarif")});
    ASSERT_EQ(mergedSarif.status, 1) << mergedSarif.err;
    const json merged = json::parse(slurp(path("merged.sarif")));
    // The clean share adds no results, so the merged ones can be compared index by index with
    // those of the unsharded run.
    ASSERT_EQ(merged["runs"][0]["results"].size(), run["results"].size());
    for (std::size_t i = 0; i < run["results"].size(); ++i)
        EXPECT_EQ(merged["runs"][0]["results"][i]["locations"], run["results"][i]["locations"]) << i;
    EXPECT_EQ(merged["runs"][0]["columnKind"], "utf16CodeUnits");
    EXPECT_EQ(multitool({path("merged.sarif")}), "");
}

TEST_F(RunnerFormats, JunitReadByJunitToCtrfKeepsEveryFinding) {
    if (std::string(KXTEST_NODE).empty() || !fs::exists(KXTEST_JUNIT_TO_CTRF))
        GTEST_SKIP() << "node or junit-to-ctrf is not installed (scripts/install-deps, tools.JunitToCtrfFetched)";
    const std::string hostile = copy("hostile.json", "hostile.json");
    const std::string clean = copy("clean.json", "clean.json");
    // Both runs get the same configuration and models, so their findings can be matched one to
    // one.
    const std::vector<std::string> models{"--config", kDemoConfig, kDemoModel, hostile, clean};
    std::vector<std::string> junit{"--format", "junit"}, plain{"--format", "json"};
    junit.insert(junit.end(), models.begin(), models.end());
    plain.insert(plain.end(), models.begin(), models.end());
    report(junit, "all.xml", 1);
    const json expected = json::parse(vkcheck(plain).out);

    const auto converted = kxtest::runProcess(KXTEST_NODE, {KXTEST_JUNIT_TO_CTRF, path("all.xml"), "-o", path("ctrf.json")});
    ASSERT_EQ(converted.status, 0) << converted.out << converted.err;
    const json ctrf = json::parse(slurp(path("ctrf.json")));
    const json& summary = ctrf["results"]["summary"];
    const std::size_t violations = expected["summary"]["violations"];
    // Makes sure that the conversion is tested on many findings, not on a report with hardly any.
    ASSERT_GT(violations, 35u);
    EXPECT_EQ(summary["failed"], violations) << "one failed CTRF test per finding";
    // A rule with no finding in a model is one passing test case of that model.
    std::size_t passing = 0;
    for (const auto& model : expected["models"]) {
        // A set, because a rule broken several times in one model still takes away just one
        // passing test case.
        std::set<std::string> broken;
        for (const auto& violation : model["violations"]) broken.insert(violation["resultId"].get<std::string>());
        // For each model, the rules of the bundle less the distinct rules it breaks. A rule that
        // passes in three models is counted three times.
        passing += kxtest::kBundleRules - broken.size();
    }
    EXPECT_GE(passing, kxtest::kBundleRules) << "the clean model passes every rule";
    EXPECT_EQ(summary["passed"], passing);
    // Each finding is there once, under its file and rule: a CTRF test is named
    // "SUITE: TEST CASE", the test case "RESULT_ID: BLOCK PATH".
    std::map<std::pair<std::string, std::string>, std::size_t> failed, reported;
    for (const auto& test : ctrf["results"]["tests"]) {
        if (test["status"] != "failed") continue;
        // Cuts off the suite and the colon and blank behind it by length, so colons in a suite's
        // name do no harm. With the suite "m", "m: jc_0201_e: m/a" loses 3 characters and becomes
        // "jc_0201_e: m/a".
        const std::string name = test["name"].get<std::string>().substr(test["suite"][0].get<std::string>().size() + 2);
        // What stands before the first colon is the result ID, which contains none itself.
        ++failed[{test["filePath"].get<std::string>(), name.substr(0, name.find(':'))}];
    }
    for (const auto& model : expected["models"])
        for (const auto& violation : model["violations"])
            ++reported[{model["file"].get<std::string>(), violation["resultId"].get<std::string>()}];
    // Both maps hold counts by file and rule, so a finding that was merged with another or filed
    // under the wrong model makes them differ.
    EXPECT_EQ(failed, reported);
}

TEST_F(RunnerFormats, GithubCommandsParseToTheFileLineColumnAndMessageOfEachFinding) {
    // Names that the command syntax must encode, and one that tries to start a command of its own.
    const std::vector<std::string> hostile{"bad%",    "bad%0A", "bad\rcr", "bad\nlf", "bad\r\nboth",
                                           "bad:colon", "bad,comma", "bad\n::error file=x::injected"};
    std::string text = "{\"name\":\"m\",\"blocks\":[\n";
    // Block i is indented by i blanks. The 8 characters {"name": follow, so the name's opening
    // quote is in column i + 9: column 9 for the first block and 10 for the second. dump() escapes
    // the line ends in the names, which keeps each block on its line.
    for (std::size_t i = 0; i < hostile.size(); ++i)
        text += std::string(i ? ",\n" : "") + std::string(i, ' ') + "{\"name\":" + json(hostile[i]).dump() +
                ",\"type\":\"Gain\",\"typeCode\":1}";
    text += "]}";
    const std::string model = path("a,b:c%.json");
    // Binary mode writes the text without converting line ends, so the file has exactly the lines
    // and columns computed above.
    std::ofstream(model, std::ios::binary) << text;

    const auto run = vkcheck(withTestBundle({"--format", "github", model}));
    ASSERT_EQ(run.status, 1) << run.err;
    const json report = json::parse(vkcheck(withTestBundle({"--format", "json", model})).out);
    const json& violations = report["models"][0]["violations"];
    // Each name breaks the rule once and in file order, so index i means the same block in the
    // names, the violations and the commands.
    ASSERT_EQ(violations.size(), hostile.size());

    std::vector<std::string> all;
    // Split at the line feed alone, so a raw carriage return would remain in its line and show up
    // in the comparison of the data.
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line, '\n');) all.push_back(line);
    ASSERT_EQ(all.size(), hostile.size() + 1) << "CR and LF never end a command early:\n" << run.out;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        const WorkflowCommand command = WorkflowCommand::parse(all[i]);
        const json& violation = violations[i];
        EXPECT_EQ(command.name, "warning") << all[i];
        // The decoded path must be the real file name again; its comma must not have split the
        // property and its colon must not have ended the head.
        EXPECT_EQ(command.properties.at("file"), folder_.generic_string() + "/a,b:c%.json") << all[i];
        EXPECT_EQ(command.properties.at("line"), std::to_string(i + 2)) << all[i];
        // A different line and column for each block, so a command that took its place from a
        // neighbouring finding is noticed.
        EXPECT_EQ(command.properties.at("col"), std::to_string(i + 9)) << all[i];
        EXPECT_EQ(command.properties.at("endLine"), std::to_string(violation["location"]["endLine"].get<int>()));
        EXPECT_EQ(command.properties.at("endColumn"), std::to_string(violation["location"]["endColumn"].get<int>()));
        EXPECT_EQ(command.properties.at("title"), violation["resultId"].get<std::string>() + " [kxtest.name]");
        // The decoded data must hold the name unchanged. For the last name this includes the line
        // feed and "::error file=x::injected", which thus stayed text inside one command instead
        // of becoming a second one.
        EXPECT_EQ(command.data, "m/" + hostile[i] + ": " + violation["description"].get<std::string>() + " " +
                                    violation["recommendedAction"].get<std::string>())
            << all[i];
    }
}

TEST_F(RunnerFormats, ABaselineStillSuppressesAViolationWhoseBlockMovedInTheFile) {
    const std::string model = copy("violations.json", "moved.json");
    // One run gives both the baseline and the report with the old locations, so the two describe
    // the same state of the file.
    const auto written = vkcheck(withTestBundle({"--write-baseline", path("known.json"), "--format", "json", model}));
    ASSERT_EQ(written.status, 1) << written.err;
    const json before = json::parse(written.out);

    // The same blocks, each further down and further right.
    std::string text = slurp(model), moved = "\n\n";
    // Each line feed becomes two and four blanks, and two more line feeds come first. Line n moves
    // to 2n + 1 and, from the second line on, its text four columns right, so bad_gain goes from
    // 3:15 to 7:19. JSON strings hold no raw line feed, so only the space between tokens changes.
    for (const char c : text) moved += c == '\n' ? std::string("\n\n    ") : std::string(1, c);
    // Written over the same path, so the location is the one thing that differs between the two
    // runs.
    std::ofstream(model, std::ios::binary) << moved;
    const auto after = vkcheck(withTestBundle({"--format", "json", model}));
    ASSERT_EQ(after.status, 1) << after.err;
    const json now = json::parse(after.out);
    const json& was = before["models"][0]["violations"][0];
    const json& is = now["models"][0]["violations"][0];
    // Makes sure that the two violations compared belong to the same block, or different locations
    // would prove nothing.
    ASSERT_EQ(was["block"], is["block"]);
    ASSERT_NE(was["location"], is["location"]) << "the block moved";

    const auto suppressed = vkcheck(withTestBundle({"--baseline", path("known.json"), model}));
    // The baseline's keys are model, block and result ID. The moved violations therefore still
    // match, and the status is 0 although the error entry remains.
    EXPECT_EQ(suppressed.status, 0) << suppressed.out << suppressed.err;
    EXPECT_TRUE(contains(suppressed.out, "0 violations, 1 error, 4 suppressed by the baseline")) << suppressed.out;
}

}  // namespace
