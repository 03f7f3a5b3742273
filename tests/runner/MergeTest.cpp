// vkcheck merge end to end: the shares' reports joined are the bytes of one
// run over all files, and every report that is no share of one run of this
// vkcheck, or no report at all, is refused with status 2 and a message that
// names the file and the place.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/Runner.hpp"
#include "support/SameText.hpp"
#include "support/SarifMultitool.hpp"
#include "support/Sanitizers.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using kxtest::contains;
using kxtest::sameText;
using kxtest::slurp;
using kxtest::vkcheck;
using kxtest::with;

/// A model whose block names hold what a terminal or an editor must not get
/// raw (DEL, C1 controls, ESC, bidi controls) and characters beyond the BMP;
/// the naming checks report them all.
Json hostileModel(int number) {
    // The strings hold UTF-8 bytes: U+0085 and U+009B as the C1 controls, U+202E and U+2066 as the
    // bidi controls, U+1F600 and U+10348 as the characters beyond the BMP. The last name holds a
    // tab and a newline.
    const std::vector<std::string> names{"del\x7fname",         "c1\xc2\x85\xc2\x9bname",       "esc\x1b[31mred",
                                         "bidi\xe2\x80\xaetxt\xe2\x81\xa6", "astral\xf0\x9f\x98\x80\xf0\x90\x8d\x88",
                                         "tab\tnl\n"};
    Json blocks = Json::array();
    for (const auto& name : names) {
        // The number goes at the end of the name, so the same six names stay distinct between the
        // models, and the hostile bytes are followed by plain text.
        const std::string tag = name + std::to_string(number);
        // Each subsystem holds an input and an output port built on the same tag, so the hostile
        // bytes also occur in block paths, once for the parent and once for the child.
        blocks.push_back(Json{{"name", tag},
                              {"type", "Subsystem"},
                              {"typeCode", 139},
                              {"blocks", Json::array({Json{{"name", "in__" + tag},
                                                           {"type", "PortIn"},
                                                           {"typeCode", 70},
                                                           {"intParams", Json{{"8", 0}}}},
                                                      Json{{"name", "_out" + tag}, {"type", "PortOut"}, {"typeCode", 71}}})}});
    }
    // The model's own name carries DEL and U+0080, because the report prints it apart from the
    // block names.
    return Json{{"name", "hostile\x7f\xc2\x80" + std::to_string(number)}, {"blocks", std::move(blocks)}};
}

/// Five model files (three hostile, one clean, one that is no model) in a
/// folder below the working folder, and the reports of shares made from them.
class Merge : public ::testing::Test {
protected:
    // Runs once for all tests of the fixture. The process ID in the folder name keeps test
    // processes that run at the same time from writing into each other's files.
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::current_path() / ("merge-" + std::to_string(getpid())));
        fs::create_directories(*folder_);
        models_ = new std::vector<std::string>;
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before a run reads it. models_ holds paths relative to the working folder, while path()
        // gives absolute ones.
        auto add = [](const std::string& name, const std::string& text) {
            const fs::path file = *folder_ / name;
            std::ofstream(file, std::ios::binary) << text;
            models_->push_back(fs::relative(file).string());
        };
        // The order of these calls is the order of the files on the command line, and it decides
        // what a share covers: 1/2 gets m0 and clean, 2/2 gets m1, broken and m2. Moving or adding
        // a file shifts the indices that the patches and (*models_)[1] rely on.
        add("m0.json", hostileModel(0).dump());
        add("clean.json", R"({"name":"clean","blocks":[{"name":"Gain","type":"Gain","typeCode":12}]})");
        add("m1.json", hostileModel(1).dump());
        // The text stops inside a member, so a run that covers this file ends with status 2, yet
        // still reports the findings of the other models.
        add("broken.json", R"({"name":"broken","blocks":[{"name":)");
        add("m2.json", hostileModel(2).dump());
    }
    static void TearDownTestSuite() {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ignored;
        fs::remove_all(*folder_, ignored);
    }

    static std::string path(const std::string& name) { return (*folder_ / name).string(); }

    /// The report of `options` over all models written to `name`.
    static std::string report(const std::string& name, const std::vector<std::string>& options) {
        const std::string file = path(name);
        // A non-fatal check is needed below, since gtest's ASSERT macros work only in functions
        // that return void. The file name is therefore returned even if the run failed.
        const auto run = vkcheck(with(with(options, {"-o", file}), *models_));
        EXPECT_TRUE(run.status >= 0 && run.status <= 2) << run.err;  // a share may be clean
        return file;
    }
    // The file name tells share and format but not the options: share 1/2 in JSON is
    // share-1-of-2.json with or without --statistics. A later call with other options overwrites
    // it, so merge the shares of one option set before making the next, or call report() with a
    // name of its own.
    static std::string share(const std::string& format, std::size_t k, std::size_t n,
                             const std::vector<std::string>& options = {}) {
        return report("share-" + std::to_string(k) + "-of-" + std::to_string(n) + "." + format,
                      with({"--format", format, "--shard", std::to_string(k) + "/" + std::to_string(n)}, options));
    }

    /// A copy of `file` with the JSON patch `patch` applied.
    static std::string patched(const std::string& file, const std::string& name, const Json& patch) {
        const std::string target = path(name);
        // Parsing into ordered_json keeps the order of the members, so the copy differs from a
        // real report in the patched place alone. A patch whose place does not exist throws, so a
        // case cannot pass by changing nothing.
        std::ofstream(target, std::ios::binary) << Json::parse(slurp(file)).patch(patch).dump(2) << '\n';
        return target;
    }
    static std::string written(const std::string& name, const std::string& text) {
        const std::string target = path(name);
        // Binary mode writes the bytes as given, which the comparison of reports and the counts of
        // white space depend on.
        std::ofstream(target, std::ios::binary) << text;
        return target;
    }

    // Static because gtest makes a new fixture object for each test, while the model files are
    // made once. Both pointers are null until SetUpTestSuite has run.
    static fs::path* folder_;
    static std::vector<std::string>* models_;
};

fs::path* Merge::folder_ = nullptr;
std::vector<std::string>* Merge::models_ = nullptr;

TEST_F(Merge, SharesJoinedAreTheBytesOfOneRunOverAllFiles) {
    const std::string baseline = path("baseline.json");
    // The baseline is written from m0 alone, so the runs that use it meet one model it was made
    // from and others it has not seen. Status 1 confirms that m0 has findings to record.
    ASSERT_EQ(vkcheck({"--write-baseline", baseline, models_->front()}).status, 1);
    const struct {
        std::string format;
        std::vector<std::string> options;
    } runs[] = {
        {"json", {}},
        {"json", {"--statistics"}},
        {"json", {"--baseline", baseline, "--statistics"}},
        {"sarif", {}},
        {"sarif", {"--baseline", baseline}},
    };
    for (const auto& run : runs) {
        // Without -o the report goes to standard output, where merge writes too, so the two texts
        // can be compared directly.
        const auto whole = vkcheck(with(with({"--format", run.format}, run.options), *models_));
        ASSERT_EQ(whole.status, 2) << whole.err;  // broken.json
        // The hostile names reach the report escaped; the run is worth comparing with.
        EXPECT_TRUE(contains(whole.out, "del\\u007fname") && contains(whole.out, "c1\\u0085\\u009bname") &&
                    contains(whole.out, "esc\\u001b[31mred"))
            << whole.out.substr(0, 2000);
        std::vector<std::string> logs;  // what a SARIF consumer gets: the shares and the log they make
        for (const std::size_t count : {1u, 2u, 3u, 7u}) {  // 7 shares of 5 files: two are empty
            // Names the failing combination, such as "json --statistics in 3". The test for empty
            // options guards front(), which must not be called on an empty vector.
            SCOPED_TRACE(run.format + (run.options.empty() ? "" : " " + run.options.front()) + " in " +
                         std::to_string(count));
            std::vector<std::string> arguments{"merge"};
            // Shares are passed in ascending order, because merge expects share k as report k and
            // refuses them otherwise.
            for (std::size_t k = 1; k <= count; ++k) arguments.push_back(share(run.format, k, count, run.options));
            const auto merged = vkcheck(arguments);
            EXPECT_TRUE(sameText(merged.out, whole.out));
            // The joined report takes over the status 2 of the whole run, which is also the status
            // of a refusal. The empty stderr checked next tells the two apart.
            EXPECT_EQ(merged.status, whole.status) << merged.err;
            EXPECT_EQ(merged.err, "");
            // Skips the leading "merge" word and keeps the seven share files. They are read again
            // below, before the next option set overwrites them.
            if (count == 7) logs.assign(arguments.begin() + 1, arguments.end());
        }
        if (run.format == "sarif") {
            // The multitool check takes files, so the whole run's output is saved beside the
            // shares: eight logs in all, and an empty answer means no problems.
            logs.push_back(written("whole.sarif", whole.out));
            EXPECT_EQ(kxtest::sarifMultitoolProblems(logs), "");
        }
    }
}

TEST_F(Merge, WhatIsNoShareOfOneRunIsRefusedNamingTheFileAndThePlace) {
    // Shares 1/2 ([m0, clean]) and 2/2 ([m1, broken, m2]) in both formats.
    const std::string j1 = share("json", 1, 2), j2 = share("json", 2, 2);
    const std::string s1 = share("sarif", 1, 2), s2 = share("sarif", 2, 2);
    const std::string wholeJson = report("whole.json", {"--format", "json"});
    // Given its own name, because share() would write this report over j2, which the cases below
    // still need without statistics.
    const std::string statistics2 = report("statistics-2-of-2.json", {"--format", "json", "--shard", "2/2", "--statistics"});
    // Share 1/2 of a run over the first two files ([m0]) and 2/2 of one over all five.
    const std::string fewer = path("fewer-1-of-2.json");
    // Leads to the "runs over other files" case: this share covers 1 file and j2 covers 3, which
    // makes 4, and share 1/2 of 4 files would hold 2. Status 1 rather than 2 shows that
    // broken.json was not among the files.
    ASSERT_EQ(vkcheck({"--format", "json", "--shard", "1/2", "-o", fewer, (*models_)[0], (*models_)[1]}).status, 1);

    // A JSON patch is an array of operations, hence the array around the single object. Indices in
    // the pointer count from 0, as they do in the messages.
    auto replace = [](const char* pointer, Json value) {
        return Json::array({Json{{"op", "replace"}, {"path", pointer}, {"value", std::move(value)}}});
    };
    auto remove = [](const char* pointer) { return Json::array({Json{{"op", "remove"}, {"path", pointer}}}); };

    // The brackets balance, so the text is well-formed JSON and the refusal has to come from the
    // limit on depth, not from a syntax error.
    const std::string deep = "{\"models\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string fifo = path("share.fifo");
    // Nothing ever opens the FIFO for writing, so a plain blocking open for reading would hang the
    // test. The kind of file has to be found out first; likewise /dev/zero has no end to read up
    // to.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(path("folder.json"));

    // `reports` are the arguments after "merge", in order; `named` is the file the message must
    // begin with, and `says` a part of the text after it. The calls to written() and patched() run
    // while the table is built, so all files exist before the first merge, and j1, j2, s1 and s2
    // stay unchanged for the cases that share them.
    const struct {
        std::string label;
        std::vector<std::string> reports;
        std::string named, says;
    } cases[] = {
        {"nested 10^5 deep", {written("deep.json", deep)}, path("deep.json"), "nested deeper than 512 levels"},
        {"white space only", {written("space.json", std::string(1 << 20, ' ') + "\n\t\r\n")}, path("space.json"),
         "unexpected end of input"},
        {"no JSON", {written("text.txt", "1 model, 6 blocks\n")}, path("text.txt"), "JSON parse error at line 1"},
        {"a model, no report", {models_->front()}, models_->front(), "neither a JSON nor a SARIF report"},
        {"a FIFO", {fifo}, fifo, "is a FIFO"},
        {"a device", {"/dev/zero"}, "/dev/zero", "is a device"},
        {"a folder", {path("folder.json")}, path("folder.json"), "is a folder"},
        {"no file", {path("none.json")}, path("none.json"), "cannot read the report: No such file"},
        {"JSON and SARIF", {j1, s2}, s2, "is of another format than " + j1},
        {"a handle that is a text", {j1, patched(j2, "handle.json", replace("/models/0/violations/0/handle", "one"))},
         path("handle.json"), "models[0].violations[0].handle: expected a number"},
        {"a model name that is a number", {patched(j1, "name.json", replace("/models/1/name", 5)), j2}, path("name.json"),
         "models[1].name: expected a text"},
        {"a count that is a text", {j1, patched(j2, "count.json", replace("/summary/violations", "3"))},
         path("count.json"), "summary.violations: expected a non-negative integer"},
        {"a share index that is a text", {patched(j1, "index.json", replace("/share/index", "1")), j2},
         path("index.json"), "share.index: expected a non-negative integer"},
        {"a listed file that is no text", {patched(j1, "files.json", replace("/share/files/0", false)), j2},
         path("files.json"), "share.files[0]: expected a text"},
        {"a rule ID that is a number", {s1, patched(s2, "rule-id.sarif", replace("/runs/0/results/3/ruleId", 7))},
         path("rule-id.sarif"), "runs[0].results[3].ruleId: expected a text"},
        {"a negative rule index", {s1, patched(s2, "rule-index.sarif", replace("/runs/0/results/0/ruleIndex", -1))},
         path("rule-index.sarif"), "runs[0].results[0].ruleIndex: expected a non-negative integer"},
        {"a success that is a text",
         {patched(s1, "success.sarif", replace("/runs/0/invocations/0/executionSuccessful", "yes")), s2},
         path("success.sarif"), "runs[0].invocations[0].executionSuccessful: expected a boolean"},
        {"a rule without an ID", {patched(s1, "no-id.sarif", remove("/runs/0/tool/driver/rules/2/id")), s2},
         path("no-id.sarif"), "runs[0].tool.driver.rules[2]: missing required member \"id\""},
        {"another tool's SARIF",
         {patched(s1, "other-tool.sarif",
                  Json::array({Json{{"op", "replace"}, {"path", "/runs/0/tool/driver/name"}, {"value", "othertool"}},
                               Json{{"op", "replace"}, {"path", "/runs/0/tool/driver/version"}, {"value", "9.9"}}})),
          s2},
         path("other-tool.sarif"), "runs[0].tool.driver.name: the report is of \"othertool\", not of vkcheck"},
        {"another version's SARIF", {s1, patched(s2, "version.sarif", replace("/runs/0/tool/driver/version", "9.9"))},
         path("version.sarif"), "runs[0].tool.driver.version: the report is of vkcheck 9.9"},
        {"another version's JSON", {patched(j1, "version.json", replace("/tool/version", "9.9")), j2},
         path("version.json"), "tool.version: the report is of vkcheck 9.9"},
        {"a JSON report that names no tool", {patched(j1, "no-tool.json", remove("/tool")), j2}, path("no-tool.json"),
         "missing required member \"tool\""},
        {"a JSON report without a summary", {j1, patched(j2, "no-summary.json", remove("/summary"))},
         path("no-summary.json"), "missing required member \"summary\""},
        {"a summary its models contradict", {j1, patched(j2, "summary.json", replace("/summary/violations", 0))},
         path("summary.json"), "summary.violations: 0, but the models hold"},
        {"a model of another file than the share's", {patched(j1, "file.json", replace("/models/1/file", "other.json")), j2},
         path("file.json"), "models[1].file: \"other.json\", but the share covered"},
        {"a share given twice", {j1, j1}, j1, "share.index: is share 1/2, given as report 2 of 2"},
        {"shares out of order", {j2, j1}, j2, "share.index: is share 2/2, given as report 1 of 2"},
        {"SARIF shares out of order", {s2, s1}, s2, "runs[0].properties.share.index: is share 2/2, given as report 1"},
        {"a share missing", {j1}, j1, "share.count: is share 1/2, given as report 1 of 1"},
        {"two runs without --shard", {wholeJson, wholeJson}, wholeJson,
         "records no share (a run without --shard, 1/1), given as report 1 of 2"},
        {"shares of runs over other files", {fewer, j2}, fewer,
         "share.files: 1 file, but share 1/2 of the 4 files of all shares has 2"},
        {"shares made with other options", {j1, statistics2}, statistics2,
         "statistics: made with --statistics, but " + j1 + " without it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto merged = vkcheck(with({"merge"}, c.reports));
        EXPECT_EQ(merged.status, 2);
        // The status alone proves little, as a good merge of these shares gives 2 as well. The
        // prefix ties the refusal to the right file, which is not always the first one given.
        EXPECT_TRUE(contains(merged.err, "vkcheck merge: " + c.named + ": ") && contains(merged.err, c.says))
            << merged.err;
        // The JSON library starts its exception texts with this word, so finding it would mean
        // that a raw library message had reached the user.
        EXPECT_FALSE(contains(merged.err, "json.exception")) << merged.err;
        // A refused merge prints no part of a report, not even from the shares that were read
        // before the faulty one.
        EXPECT_EQ(merged.out, "");
    }
    // The cases differ from a good merge only in what is broken.
    EXPECT_EQ(vkcheck({"merge", j1, j2}).status, 2);  // broken.json: the run's own status
    EXPECT_EQ(vkcheck({"merge", j1, j2}).err, "");
}

/// vkcheck run in a child whose address space may not pass `limit` bytes.
kxtest::ProcessResult vkcheckWithin(std::size_t limit, const std::vector<std::string>& arguments,
                                    const fs::path& folder) {
    // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
    // parent waits for it. The two names are reused and truncated by each call, so calls for one
    // folder must not overlap.
    const std::string out = (folder / "limited.out").string(), err = (folder / "limited.err").string();
    const pid_t child = ::fork();
    // The limit is set in the child only, as it would otherwise bind the test program too. It
    // comes after the redirections and survives the exec. A failed step leaves through _exit,
    // which skips the exit handlers and stream buffers copied from the parent; 127 lies outside
    // vkcheck's statuses 0 to 2.
    if (child == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const rlimit bound{limit, limit};
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0 ||
            ::setrlimit(RLIMIT_AS, &bound) != 0)
            ::_exit(127);
        // This call must not return, or the child would carry on below as a second copy of the
        // test program.
        kxtest::execVkcheck(arguments);
    }
    kxtest::ProcessResult result;
    int status = 0;
    // If the fork fails or a signal ends the child, for instance under too tight a limit, the
    // status keeps the initial value of ProcessResult.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = slurp(out);
    result.err = slurp(err);
    return result;
}

TEST_F(Merge, WhiteSpaceCostsItsSizeOnce) {
    // Scaled down from the gigabyte that once took five times its size.
    const std::size_t size = kxtest::kMemoryIsBounded ? 64u << 20 : 4u << 20;
    const std::string space = path("much-space.json");
    {
        // The inner scope closes the stream, so the file is complete before vkcheck reads it.
        std::ofstream out(space, std::ios::binary);
        const std::string line(1023, ' ');
        // A line is 1023 spaces and a newline, 1024 bytes, so the file has exactly `size` bytes
        // and size / 1024 newlines.
        for (std::size_t written = 0; written < size; written += 1024) out << line << '\n';
    }
    const std::string says = space + ": JSON parse error at line " + std::to_string(size / 1024 + 1);
    // Where memory is not bounded, only the refusal and its line number are checked, on the
    // smaller file.
    if (!kxtest::kMemoryIsBounded) {
        const auto merged = vkcheck({"merge", space});
        EXPECT_EQ(merged.status, 2);
        EXPECT_TRUE(contains(merged.err, says)) << merged.err;
        return;
    }
    // What the runner takes for a report of a few bytes: the least limit it
    // still answers under, found by halving.
    const std::string small = written("small-space.json", " ");
    // True if vkcheck still refuses the small file in the regular way. A run that dies or fails
    // for lack of memory gives another status or does not name the file.
    auto answers = [&](std::size_t limit) {
        const auto run = vkcheckWithin(limit, {"merge", small}, *folder_);
        return run.status == 2 && contains(run.err, small + ": ");
    };
    // 4 GiB is built from a size_t, since 4u << 30 would wrap to 0 in 32 bits. The assertion below
    // establishes what the loop keeps: vkcheck answers under `high`. The starting `low` of 1 MiB
    // is taken as too small without a trial.
    std::size_t low = 1u << 20, high = std::size_t{4} << 30;
    ASSERT_TRUE(answers(high));
    // Stops once the gap is at most 4 MiB, which takes ten runs from 4095 MiB. `high` is then a
    // limit that was tried and found enough, at most 4 MiB above the largest one that failed.
    while (high - low > (4u << 20)) {
        const std::size_t middle = low + (high - low) / 2;
        (answers(middle) ? high : low) = middle;
    }
    // The file once, and a little more.
    const std::size_t limit = high + 2 * size + (16u << 20);
    // With the 64 MiB file the limit lies 144 MiB above `high`: room for the file twice and 16 MiB
    // more. A run that held it three times, 192 MiB, would not fit and would miss the status or
    // the message expected below.
    const auto merged = vkcheckWithin(limit, {"merge", space}, *folder_);
    EXPECT_EQ(merged.status, 2);
    EXPECT_TRUE(contains(merged.err, says)) << merged.err << " (limit " << limit << " bytes, " << high
                                            << " for a file of one byte)";
}

}  // namespace
