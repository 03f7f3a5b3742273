/*
 * Runs vkcheck and checks what its caller gets: exit status, standard output, standard error and,
 * in one test, peak memory. Runs made through withTestBundle use a small test bundle and fixture
 * models with known results, so whole reports can be compared word for word; the tests at the end
 * use the bundle that vkcheck finds by default. Status 0 stands for no violation, 1 for violations
 * and 2 for an error, which wins when a run has both. The tests share no state, and temporary
 * files and folders carry the process ID in their names.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/RegisteredChecks.hpp"
#include "support/Sanitizers.hpp"
#include "support/Runner.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Folder of the fixtures, passed as --root by the one row that spells out its bundle options
// instead of calling withTestBundle for them.
const std::string& kFixtures = kxtest::kRunnerFixtures;
const auto& fixture = kxtest::runnerFixture;
const auto& withTestBundle = kxtest::withTestBundle;
using kxtest::contains;
using kxtest::lines;
using kxtest::vkcheck;

// ---------------------------------------------------------------------------
// Exit statuses and error reporting

struct StatusCase {
    const char* label;
    // The full argument list, bundle options included, because the loop hands it to vkcheck as it
    // stands.
    std::vector<std::string> arguments;
    int status;
    // Each part is searched for on its own, so their order and the wording between them are free.
    std::vector<std::string> errorParts;  // expected on standard error
    bool reports = false;                 // the other models are reported all the same
};

// A new error case needs only a row here. Most rows with status 2 fail before a model is reported
// and must leave standard output empty. Rows that end in `true` have an unreadable model, which
// does not keep the others from being reported.
TEST(Runner, ExitStatusesAndErrorMessages) {
    const std::vector<StatusCase> cases = {
        {"clean model", withTestBundle({fixture("clean.json")}), 0, {}},
        {"model with violations", withTestBundle({fixture("violations.json")}), 1, {}},
        {"malformed model", withTestBundle({fixture("malformed.json")}), 2, {"malformed.json", "line"}, true},
        {"missing model", withTestBundle({fixture("absent.json")}), 2, {"absent.json"}, true},
        {"good model, then a malformed one", withTestBundle({fixture("violations.json"), fixture("malformed.json")}), 2,
         {"malformed.json"}, true},
        {"malformed configuration",
         {"--plugin", KXTEST_RUNNER_BUNDLE, "--config", fixture("config_malformed.json"), fixture("clean.json")}, 2,
         {"config_malformed.json"}},
        {"malformed catalog", withTestBundle({"--catalogs", fixture("bad_catalogs"), fixture("clean.json")}), 2,
         {"runner.json"}},
        {"missing catalog folder", withTestBundle({"--catalogs", fixture("absent"), fixture("clean.json")}), 2,
         {"--catalogs"}},
        {"missing configuration file", withTestBundle({"--config", fixture("absent.json"), fixture("clean.json")}), 2,
         {"--config"}},
        {"text file as bundle", withTestBundle({"--plugin", fixture("clean.json"), fixture("clean.json")}), 2,
         {"bundle " + fixture("clean.json"), "not a shared library"}},
        {"library without resources", withTestBundle({"--plugin", KXTEST_PLAIN_LIBRARY, fixture("clean.json")}), 2,
         {std::string("bundle ") + KXTEST_PLAIN_LIBRARY, "no resource archive"}},
        {"unknown option", withTestBundle({"--frobnicate", fixture("clean.json")}), 2, {"--frobnicate"}},
        {"unknown format", withTestBundle({"--format", "xml", fixture("clean.json")}), 2, {"--format", "xml"}},
        {"configuration type not a number", withTestBundle({"--config-type", "abc", fixture("clean.json")}), 2,
         {"--config-type"}},
        {"no model", withTestBundle({}), 2, {"MODEL"}},
        {"request limit not a count", withTestBundle({"serve", "--max-request-bytes", "lots"}), 2, {"--max-request-bytes"}},
        {"request limit of nothing", withTestBundle({"serve", "--max-request-bytes", "0"}), 2, {"--max-request-bytes"}},
        {"listing with a model", withTestBundle({"--list-checks", fixture("clean.json")}), 2, {"--list-checks"}},
        {"configuration type the file does not define", withTestBundle({"--config-type", "7", fixture("clean.json")}),
         2, {"--config-type 7", "config.json", "0, 5"}},
        {"locale without catalogs", withTestBundle({"--locale", "xx", fixture("clean.json")}), 2,
         {"--locale xx", "no message catalog"}},
        {"strict: a check ID no check uses", withTestBundle({"--strict", fixture("clean.json")}), 2,
         {"error", "\"kxtest.unused\"", "--strict"}},
        {"strict: unknown configuration members",
         {"--plugin", KXTEST_RUNNER_BUNDLE, "--catalogs", fixture("catalogs"), "--root", kFixtures, "--config",
          fixture("config_unknown_members.json"), "--strict", fixture("clean.json")},
         2, {R"(configurations.0["kxtest.name"].inputParamters: unknown member)", ": comment: unknown member"}},
        {"unknown rule selected", withTestBundle({"--select", "kxtest.name,nonesuch", fixture("clean.json")}), 2,
         {"--select", "\"nonesuch\"", "kxtest.composite", "kxtest_composite_a"}},
        {"unknown rule ignored", withTestBundle({"--ignore", "jc_0081", fixture("clean.json")}), 2,
         {"--ignore", "\"jc_0081\"", "valid rules"}},
        {"malformed baseline", withTestBundle({"--baseline", fixture("baseline_malformed.json"), fixture("clean.json")}),
         2, {"baseline_malformed.json: entries[1].block: expected a text"}},
        {"baseline that is no object", withTestBundle({"--baseline", fixture("baseline_list.json"), fixture("clean.json")}),
         2, {"baseline_list.json: expected an object"}},
        {"baseline without entries",
         withTestBundle({"--baseline", fixture("baseline_without_entries.json"), fixture("clean.json")}), 2,
         {"baseline_without_entries.json: entries: expected a list of entries"}},
        // A device never ends: each reader refuses one at once, without reading from it.
        {"a device as a model, then a good one", withTestBundle({"/dev/zero", fixture("violations.json")}), 2,
         {"/dev/zero: not a regular file"}, true},
        {"a device as the configuration",
         {"--plugin", KXTEST_RUNNER_BUNDLE, "--config", "/dev/zero", fixture("clean.json")}, 2,
         {"/dev/zero: not a regular file"}},
        {"a device as the baseline", withTestBundle({"--baseline", "/dev/zero", fixture("clean.json")}), 2,
         {"baseline /dev/zero: not a regular file"}},
        {"unknown colour mode", withTestBundle({"--color", "sometimes", fixture("clean.json")}), 2, {"--color", "sometimes"}},
        {"a doc base that is no absolute URL", withTestBundle({"--doc-base-url", "docs/", fixture("clean.json")}), 2,
         {"--doc-base-url", "docs/", "absolute URL"}},
        {"statistics in a format without a table", withTestBundle({"--statistics", "--format", "sarif", fixture("clean.json")}),
         2, {"--statistics", "sarif"}},
        {"explaining an unknown rule", withTestBundle({"--explain", "jc_9999"}), 2,
         {"--explain jc_9999", "no check or rule", "jc_0201"}},
        {"explaining a check without a doc", withTestBundle({"--explain", "kxtest.name"}), 2, {"--explain kxtest.name"}},
        {"explaining with a model", withTestBundle({"--explain", "jc_0201", fixture("clean.json")}), 2, {"--explain"}},
        {"report into a missing folder", withTestBundle({"-o", fixture("absent/report.txt"), fixture("clean.json")}), 2,
         {"absent/report.txt"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const auto run = vkcheck(test.arguments);
        // Not an assertion that ends the test, so one failing row does not hide the rows after it.
        EXPECT_EQ(run.status, test.status) << run.err;
        // Someone who pipes the report into another program must not receive half of one when the
        // run could not start properly.
        if (test.status == 2 && !test.reports) {
            EXPECT_EQ(run.out, "") << "nothing may be written on standard output";
        }
        for (const auto& part : test.errorParts) EXPECT_TRUE(contains(run.err, part)) << part << " not in: " << run.err;
    }
}

/// The exit status of vkcheck with `arguments` and the most memory it held (KiB); its output is dropped.
std::pair<int, long> statusAndPeak(const std::vector<std::string>& arguments) {
    // A fork of its own, and not the vkcheck helper, because wait4 returns the resource use of
    // exactly this child. Figures for all children together would give the largest peak of any
    // earlier run.
    const pid_t child = ::fork();
    if (child == 0) {
        // Opened in the child, after the fork, so the test's own output streams stay as they are.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // Must not return: the child would otherwise go on to the wait below and run the rest of
        // the tests a second time.
        kxtest::execVkcheck(arguments);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // A child ended by a signal gives -1, which no expected status equals, so a crash cannot pass
    // for a refused baseline.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// Measures two runs that differ only in the size of the baseline and subtracts the peaks. What the
// runner needs for itself, its bundle and the model cancels out, and what remains is the cost of
// reading the file.
TEST(Runner, ABaselineOfWhiteSpaceTakesLittleMoreMemoryThanItsSize) {
    const fs::path folder = fs::temp_directory_path() / ("kxrunner-space-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string small = (folder / "small.json").string(), large = (folder / "space.json").string();
    // 64 MiB. The limit below, 2 * kSize / 1024, comes to 131072 KiB, or twice the file, in the
    // unit of the measured peaks. It is checked only where kMemoryIsBounded holds, while the
    // statuses are checked everywhere.
    constexpr std::size_t kSize = 64u << 20;
    // A single space is no JSON either, so the small run takes the same way to the same error as
    // the large one.
    std::ofstream(small) << " ";
    {
        // The inner block closes the stream, which puts the last bytes into the file before
        // vkcheck reads it.
        std::ofstream out(large, std::ios::binary);
        // Written in 64 rounds of 1 MiB, so the test need not build the whole text in its own
        // memory.
        const std::string chunk(1u << 20, ' ');
        for (std::size_t written = 0; written < kSize; written += chunk.size()) out << chunk;
    }
    const auto [smallStatus, smallPeak] = statusAndPeak(withTestBundle({"-j", "1", "--baseline", small, fixture("clean.json")}));
    const auto [largeStatus, largePeak] = statusAndPeak(withTestBundle({"-j", "1", "--baseline", large, fixture("clean.json")}));
    // Removed before the expectations, so that the large file is gone whatever they find.
    fs::remove_all(folder);
    EXPECT_EQ(smallStatus, 2);
    // White space alone is no baseline. Status 2 also shows that the run got as far as reading the
    // file, without which the measured peak would mean nothing.
    EXPECT_EQ(largeStatus, 2);
    // The text itself and the reader's small buffers: not the copies and token text that cost five times the size.
    if (kxtest::kMemoryIsBounded) EXPECT_LT(largePeak - smallPeak, static_cast<long>(2 * kSize / 1024));
}

TEST(Runner, HelpListsTheOptions) {
    // Needs neither a bundle nor a model, although a run without a model is otherwise an error.
    const auto run = vkcheck({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option : {"--config", "--config-type", "--root", "--plugin", "--catalogs", "--locale", "--format",
                               "--list-checks", "--output", "--select", "--ignore", "--baseline", "--write-baseline",
                               "--strict", "--verbose", "--color", "--statistics", "--explain"})
        EXPECT_TRUE(contains(run.out, option)) << option;
    // What a new user needs below the options: the exit statuses, examples, the docs.
    for (const char* part : {"Exit status:", "  0  no violation", "  1  at least one violation", "  2  an error",
                             "Examples:", "vkcheck --format html -o report.html", "--explain jc_0201",
                             "/docs/checks"})
        EXPECT_TRUE(contains(run.out, part)) << part << " not in: " << run.out;
}

TEST(Runner, VersionNamesTheRunnerItsVersionAndTheFramework) {
    const auto run = vkcheck({"--version"});
    EXPECT_EQ(run.status, 0);
    const auto all = lines(run.out);
    // Asserted because all[0] and all[2] are read below; a shorter output has to end the test
    // here.
    ASSERT_EQ(all.size(), 3u) << run.out;
    // Only the major version is pinned, so a new minor version does not break the test.
    EXPECT_EQ(all[0].rfind("vkcheck 1.", 0), 0u) << all[0];
    EXPECT_TRUE(contains(all[2], "framework: bundles built against ")) << all[2];
    EXPECT_TRUE(contains(all[2], "kxframework")) << all[2];
}

// ---------------------------------------------------------------------------
// Reports

TEST(Runner, JsonReportHoldsViolationsInWalkOrderAndTheErrorOfAThrowingCheck) {
    const auto run = vkcheck(withTestBundle({"--format", "json", fixture("violations.json")}));
    // Status 1 although a check throws in this model: an error of one check on one block is
    // reported but does not turn the run into a failed one, as an unreadable model does.
    ASSERT_EQ(run.status, 1) << run.err;
    const json report = json::parse(run.out);

    ASSERT_EQ(report["models"].size(), 1u);
    const json& model = report["models"][0];
    EXPECT_EQ(model["file"], fixture("violations.json"));
    EXPECT_EQ(model["name"], "sample");
    EXPECT_EQ(model["blocks"], 6);

    const json& violations = model["violations"];
    ASSERT_EQ(violations.size(), 4u);
    // Block and rule are joined into one text per violation, so a single comparison covers the
    // order, the blocks and the rules. The blocks inside Group come before sample/plain, which
    // follows them in the file.
    std::vector<std::string> walk;
    for (const auto& violation : violations)
        walk.push_back(violation["block"].get<std::string>() + " " + violation["resultId"].get<std::string>());
    EXPECT_EQ(walk, (std::vector<std::string>{"sample/bad_gain kxtest_name", "sample/Group/very_bad kxtest_name",
                                              "sample/Group/twin kxtest_composite_a", "sample/plain kxtest_plain"}));

    // One violation is checked member by member; the others only where they differ from it.
    const json& first = violations[0];
    EXPECT_EQ(first["checkId"], "kxtest.name");
    EXPECT_EQ(first["checkAlgoId"], "kxtest_name_algo");
    // Only the kind is checked, since the value of a handle is not part of what the report
    // promises.
    EXPECT_TRUE(first["handle"].is_number_float());
    EXPECT_EQ(first["status"], 4);
    EXPECT_EQ(first["checkType"], 0);
    EXPECT_EQ(first["description"], "The block name holds \"bad\".");
    EXPECT_EQ(first["statusText"], "Warning: the name is bad.");
    EXPECT_EQ(first["recommendedAction"], "Rename the block.");
    EXPECT_EQ(first["diagnostic"]["items"][0]["id"], "Kxtest:runner:name");
    EXPECT_EQ(first["diagnostic"]["items"][0]["message"], "The block name holds \"bad\".");
    // Compares the whole object, so an additional member would fail as well.
    EXPECT_EQ(first["help"], (json{{"scope", "kxtest.scope"}, {"title", "kxtest.name.title"}}));

    // A sub-check without help of its own answers with its parent's.
    EXPECT_EQ(violations[2]["checkId"], "kxtest.composite");
    EXPECT_EQ(violations[2]["help"]["title"], "kxtest.composite.title");
    // A check with neither diagnostic nor help.
    EXPECT_EQ(violations[3]["checkAlgoId"], "");
    // The members stay in the report with the value null, so a reader finds the same keys in every
    // violation.
    EXPECT_TRUE(violations[3]["diagnostic"].is_null());
    EXPECT_TRUE(violations[3]["help"].is_null());

    // The throw ends neither the walk nor the report: the four violations above stand next to this
    // one error.
    ASSERT_EQ(model["errors"].size(), 1u);
    const json& error = model["errors"][0];
    EXPECT_EQ(error["checkId"], "kxtest.throwing");
    // An empty text, not null, when the error comes from the check itself and not from a
    // sub-check.
    EXPECT_EQ(error["subCheckId"], "");
    EXPECT_EQ(error["block"], "sample/Group/boom");
    EXPECT_TRUE(contains(error["message"], "cannot judge a block named boom")) << error["message"];

    EXPECT_EQ(report["summary"], (json{{"models", 1}, {"blocks", 6}, {"violations", 4}, {"errors", 1}}));
}

TEST(Runner, JsonReportCoversEveryModelInOrder) {
    // The clean model is named first, so the order of the report must come from the command line
    // and not from the findings.
    const auto run = vkcheck(withTestBundle({"--format", "json", fixture("clean.json"), fixture("violations.json")}));
    ASSERT_EQ(run.status, 1) << run.err;
    const json report = json::parse(run.out);
    ASSERT_EQ(report["models"].size(), 2u);
    EXPECT_EQ(report["models"][0]["name"], "clean");
    EXPECT_TRUE(report["models"][0]["violations"].empty());
    EXPECT_EQ(report["models"][1]["name"], "sample");
    // Sums over both models: 1 + 6 blocks, while all violations and the error come from the
    // second.
    EXPECT_EQ(report["summary"], (json{{"models", 2}, {"blocks", 7}, {"violations", 4}, {"errors", 1}}));
}

// FILE:LINE:COLUMN: is where the block's name stands (its opening quote); an
// error entry names no block of the file and keeps FILE: alone.
TEST(Runner, TextReportHasOneCompilerStyleLineAndItsDetailsPerViolation) {
    const auto run = vkcheck(withTestBundle({fixture("violations.json")}));
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string file = fixture("violations.json");
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{
                  file + ":3:15: sample/bad_gain: warning: The block name holds \"bad\". [kxtest_name]",
                  "    Warning: the name is bad.",
                  "    Rename the block.",
                  file + ":7:19: sample/Group/very_bad: warning: The block name holds \"bad\". [kxtest_name]",
                  "    Warning: the name is bad.",
                  "    Rename the block.",
                  file + ":8:19: sample/Group/twin: warning: The block is a twin. [kxtest_composite_a]",
                  "    Warning: The block is a twin.",
                  "    Rename the block.",
                  file + ":9:15: sample/plain: warning: The block is plain. [kxtest_plain]",
                  "    Warning: The block is plain.",
                  "    Rename the block.",
                  file + ": sample/Group/boom: error: cannot judge a block named boom [kxtest.throwing]",
                  "1 model, 6 blocks: 4 violations, 1 error",
              }));
}

TEST(Runner, TextReportSummarisesEachModelWhenThereAreSeveral) {
    // The unreadable model comes last and raises the status to 2, yet the two before it keep their
    // full report.
    const auto run = vkcheck(withTestBundle({fixture("clean.json"), fixture("violations.json"), fixture("absent.json")}));
    ASSERT_EQ(run.status, 2) << run.err;
    const auto all = lines(run.out);
    // Guards the step back by four lines from the end, which would leave the vector if the output
    // were shorter.
    ASSERT_GE(all.size(), 4u);
    // One line per model in the order of the arguments, then the totals. The 7 blocks are 1 + 6,
    // and the 2 errors are the throwing check and the model that was not read.
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
              (std::vector<std::string>{fixture("clean.json") + ": 1 block: 0 violations, 0 errors",
                                        fixture("violations.json") + ": 6 blocks: 4 violations, 1 error",
                                        fixture("absent.json") + ": not read, 1 error",
                                        "3 models, 7 blocks: 4 violations, 2 errors"}));
    // The clean model has no detail lines, so the report opens with the first violation of the
    // second model.
    EXPECT_EQ(all[0].rfind(fixture("violations.json") + ":3:15: sample/bad_gain: warning: ", 0), 0u) << all[0];
}

TEST(Runner, CleanModelReportsOnlyTheSummary) {
    const auto run = vkcheck(withTestBundle({fixture("clean.json")}));
    EXPECT_EQ(run.status, 0) << run.err;
    // With a single model the totals stand alone, without a line for the model. The comparison
    // also covers the singular forms and the final line break.
    EXPECT_EQ(run.out, "1 model, 1 block: 0 violations, 0 errors\n");
}

TEST(Runner, ConfigurationTypeSelectsTheSubChecks) {
    // Type 5 switches rule a of the composite off: "twin" is no violation there.
    const auto run = vkcheck(withTestBundle({"--config-type", "5", "--format", "json", fixture("violations.json")}));
    ASSERT_EQ(run.status, 1) << run.err;
    const json report = json::parse(run.out);
    for (const auto& violation : report["models"][0]["violations"]) EXPECT_NE(violation["block"], "sample/Group/twin");
    // One less than the 4 of the default type. The count also keeps the loop above from passing on
    // an empty list.
    EXPECT_EQ(report["summary"]["violations"], 3);
}

TEST(Runner, CheckIdsTheConfigurationNamesButNoCheckUsesAreWarnedAbout) {
    const auto run = vkcheck(withTestBundle({fixture("clean.json")}));
    // Only a warning here; the same unused ID gives status 2 once --strict is set, as a row of the
    // status table shows.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(contains(run.err, "warning"));
    EXPECT_TRUE(contains(run.err, "\"kxtest.unused\"")) << run.err;
    // The composite counts as used although its results carry the ID of its sub-check.
    EXPECT_FALSE(contains(run.err, "\"kxtest.composite\"")) << run.err;
}

// ---------------------------------------------------------------------------
// Listing the checks

TEST(Runner, ListChecksShowsRegisteredChecksAndEnabledSubChecks) {
    const auto run = vkcheck(withTestBundle({"--list-checks"}));
    EXPECT_EQ(run.status, 0) << run.err;
    // The count is that of the checks, not of the rules listed below them, and stays 3 when a
    // configuration type switches a sub-check off.
    const std::string footer = "3 checks registered; 'vkcheck --explain ID' shows the doc of a check or rule";
    // The test bundle's checks have no doc, so no title; their rules are their leaves.
    EXPECT_EQ(lines(run.out),
              (std::vector<std::string>{"kxtest.name", "    kxtest.name", "kxtest.throwing", "    kxtest.throwing",
                                        "kxtest.composite", "    kxtest_composite_a", footer}));

    const auto typeFive = vkcheck(withTestBundle({"--list-checks", "--config-type", "5"}));
    // Without an enabled sub-check the session drives the composite itself.
    EXPECT_EQ(lines(typeFive.out),
              (std::vector<std::string>{"kxtest.name", "    kxtest.name", "kxtest.throwing", "    kxtest.throwing",
                                        "kxtest.composite", "    kxtest.composite", footer}));
}

TEST(Runner, ListChecksAsJson) {
    const auto run = vkcheck(withTestBundle({"--list-checks", "--format", "json"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const json list = json::parse(run.out);
    ASSERT_EQ(list["checks"].size(), 3u);
    // Compared as a whole, so a new member has to be added here too. Without a doc the title is
    // empty; the summary still has a text, the ID of the check, while the help stays empty.
    EXPECT_EQ(list["checks"][2], (json{{"checkId", "kxtest.composite"},
                                       {"title", ""},
                                       {"group", "kxtest"},
                                       {"subChecks", json::array({"kxtest_composite_a"})},
                                       {"rules", json::array({json{{"resultId", "kxtest_composite_a"},
                                                                   {"summary", "kxtest.composite"},
                                                                   {"help", ""},
                                                                   {"enabled", true}}})}}));
}

// ---------------------------------------------------------------------------
// The real bundle, found by default

/// The check IDs of a --list-checks listing: the first word of each unindented line but the last.
std::vector<std::string> listedCheckIds(const std::string& out) {
    // Where a check has no title its line holds no space, so find gives npos and substr keeps the
    // whole line. The footer is recognised by the word "registered", which a title must therefore
    // not contain.
    std::vector<std::string> ids;
    for (const auto& line : lines(out))
        if (!line.empty() && line[0] != ' ' && !contains(line, "registered")) ids.push_back(line.substr(0, line.find(' ')));
    return ids;
}

TEST(Runner, ByDefaultTheBuiltBundleRegistersItsChecks) {
    const auto run = vkcheck({"--list-checks"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Compares the order as well as the IDs, so the listing has to follow the order of
    // registration.
    EXPECT_EQ(listedCheckIds(run.out), kxtest::registeredCheckIds());
}

TEST(Runner, ByDefaultTheBuiltBundleWalksAModel) {
    const auto run = vkcheck({"--format", "json", fixture("violations.json")});
    // Accepts 0 and 1: whether this bundle objects to the fixture is not the point here, only that
    // the run gets through without an error.
    ASSERT_LE(run.status, 1) << run.err;
    const json report = json::parse(run.out);
    // The same 6 blocks as with the test bundle, since the number depends on the model and not on
    // the checks.
    EXPECT_EQ(report["summary"]["blocks"], 6);
    EXPECT_EQ(report["summary"]["errors"], 0);
}

TEST(Runner, RootComesFromTheOptionThenTheEnvironment) {
    // An existing but empty folder, so that the failure comes from what the root lacks and not
    // from a missing path.
    const fs::path empty = fs::temp_directory_path() / ("kxroot-empty-" + std::to_string(::getpid()));
    fs::create_directories(empty);

    // A root without the guideline package: the bundle registers nothing, and
    // the run fails instead of passing with no check run; it says where it looked.
    const auto fromEnvironment = vkcheck({"--list-checks"}, {{"VKCHECK_ROOT", empty.string()}});
    EXPECT_EQ(fromEnvironment.status, 2);
    // Not even an empty listing is written, which a script could take for a valid answer.
    EXPECT_EQ(fromEnvironment.out, "");
    EXPECT_TRUE(contains(fromEnvironment.err, "registered no check")) << fromEnvironment.err;
    EXPECT_TRUE(contains(fromEnvironment.err, empty.string())) << fromEnvironment.err;

    // --root wins over the environment.
    const auto fromOption =
        vkcheck({"--list-checks", "--root", std::string(KX_RESOURCES_DIR) + "/root"}, {{"VKCHECK_ROOT", empty.string()}});
    // The environment still names the empty folder, so a full list can only come from the option.
    EXPECT_EQ(listedCheckIds(fromOption.out), kxtest::registeredCheckIds());

    // Walking a model with no check is the same failure.
    const auto walking = vkcheck({"--root", empty.string(), fixture("clean.json")});
    // Without this failure the model would seem free of violations, with status 0, although
    // nothing had judged it.
    EXPECT_EQ(walking.status, 2);
    EXPECT_EQ(walking.out, "");
    EXPECT_TRUE(contains(walking.err, "registered no check")) << walking.err;

    fs::remove_all(empty);
}

}  // namespace
