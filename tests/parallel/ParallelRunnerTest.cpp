// The runner over threads, end to end: reports of -j 1 and -j 8 are the same
// bytes in every format over generated models, many small files and runs of
// findings around the report writers' chunk size; shares joined by vkcheck
// merge are the report of all files; the progress line shows on a terminal
// only; --timings adds one line to standard error and nothing to the report.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ModelGenerator.hpp"
#include "report/ReportChunks.hpp"
#include "report/ReportFormats.hpp"
#include "support/Runner.hpp"
#include "support/SameText.hpp"
#include "support/Sanitizers.hpp"
#include "support/SarifMultitool.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kFormats = vkcheck::reportFormatNames();

using kxtest::contains;
using kxtest::sameText;
using kxtest::slurp;
using kxtest::vkcheck;
using kxtest::with;

// The fixture's three large models, half their size or less under a sanitizer:
// the largest still holds more than two report chunks of findings (1 259 of
// them against 2 561) and the wide one and the largest are still read over
// threads (over 256 KiB); the one-subsystem model still splits into many
// units of the walk, which are 64 blocks or more.
constexpr std::size_t kLargestBlocks = kxtest::sizeForThisBuild<std::size_t>(5000, 2500);
constexpr std::size_t kOneSubsystemBlocks = kxtest::sizeForThisBuild<std::size_t>(3000, 1000);
constexpr std::size_t kWideBlocks = kxtest::sizeForThisBuild<std::size_t>(4000, 2000);

/// Generated models of several sizes and seeds (the bench's generator: every
/// block kind the checks judge, a quarter of the names bad), and one file
/// that is no model, in a folder below the working folder.
class ParallelRunner : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::current_path() / ("parallel-runner-" + std::to_string(getpid())));
        fs::create_directories(*folder_);
        const std::vector<std::pair<std::size_t, std::uint64_t>> shapes{
            {1, 7}, {45, 3}, {800, 11}, {0, 1}, {kLargestBlocks, 42}};
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            kxbench::ModelShape shape;
            shape.blocks = shapes[i].first;
            shape.seed = shapes[i].second;
            shape.name = "gen" + std::to_string(i);
            const fs::path file = *folder_ / ("model" + std::to_string(i) + ".json");
            std::ofstream out(file, std::ios::binary);
            kxbench::writeModel(out, shape);
            models_->push_back(fs::relative(file).string());
        }
        // Every block under one top-level subsystem: the walk splits inside it.
        {
            kxbench::ModelShape shape;
            shape.blocks = kOneSubsystemBlocks;
            shape.seed = 5;
            shape.name = "deep";
            std::ostringstream text;
            kxbench::writeModel(text, shape);
            nlohmann::ordered_json model = nlohmann::ordered_json::parse(text.str());
            nlohmann::ordered_json top{{"name", "top"}, {"type", "Subsystem"}, {"typeCode", 139},
                                       {"blocks", std::move(model["blocks"])}};
            model["blocks"] = nlohmann::ordered_json::array({std::move(top)});
            const fs::path file = *folder_ / "one-subsystem.json";
            std::ofstream(file, std::ios::binary) << model.dump();
            models_->insert(models_->begin() + 1, fs::relative(file).string());
        }
        // Large enough to be read over threads: every block at the top level, and a
        // model broken in its middle (the message is the one-thread reader's).
        {
            kxbench::ModelShape shape;
            shape.blocks = kWideBlocks;
            shape.seed = 8;
            shape.name = "wide";
            shape.maxDepth = 1;
            std::ostringstream text;
            kxbench::writeModel(text, shape);
            nlohmann::ordered_json model = nlohmann::ordered_json::parse(text.str());
            nlohmann::ordered_json flat = nlohmann::ordered_json::array();
            for (auto& top : model["blocks"]) {
                for (auto& leaf : top["blocks"]) flat.push_back(std::move(leaf));
                top.erase("blocks");
                flat.push_back(std::move(top));
            }
            model["blocks"] = std::move(flat);
            const std::string wide = model.dump();
            const fs::path file = *folder_ / "wide.json";
            std::ofstream(file, std::ios::binary) << wide;
            models_->insert(models_->end() - 1, fs::relative(file).string());  // the largest stays last
            std::string broken = wide;
            broken.insert(broken.find("},{", broken.size() / 2) + 2, "{\"name\":\"x\",\"type\":7},");
            const fs::path brokenFile = *folder_ / "broken-in-the-middle.json";
            std::ofstream(brokenFile, std::ios::binary) << broken;
            models_->insert(models_->begin() + 3, fs::relative(brokenFile).string());
        }
        const fs::path broken = *folder_ / "broken.json";
        std::ofstream(broken) << R"({"name":"broken","blocks":[{"name":)";
        models_->insert(models_->begin() + 2, fs::relative(broken).string());
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(*folder_, ignored);
    }

    static fs::path* folder_;
    static std::vector<std::string>* models_;
};

fs::path* ParallelRunner::folder_ = nullptr;
std::vector<std::string>* ParallelRunner::models_ = new std::vector<std::string>;

/// The report of -j 8 in `format`, checked to be the bytes of -j 1's.
std::string sameReportOverThreads(const std::string& format, const std::vector<std::string>& arguments) {
    SCOPED_TRACE(format);
    const auto one = vkcheck(with({"-j", "1", "--format", format}, arguments));
    const auto eight = vkcheck(with({"-j", "8", "--format", format}, arguments));
    EXPECT_TRUE(sameText(eight.out, one.out));
    EXPECT_TRUE(sameText(eight.err, one.err));
    EXPECT_EQ(eight.status, one.status);
    EXPECT_NE(one.status, -1);
    EXPECT_FALSE(one.out.empty());
    return eight.out;
}

/// The reports of -j 1 and -j 8 are the same bytes in every format.
void expectSameReportsOverThreads(const std::vector<std::string>& arguments) {
    for (const auto& format : kFormats) sameReportOverThreads(format, arguments);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

/// The findings a report of the format holds, counted in its own terms;
/// JSON and SARIF must be the bytes of their whole document's dump.
std::size_t findingsIn(const std::string& format, const std::string& report) {
    if (format == "json" || format == "sarif") {
        const auto document = nlohmann::ordered_json::parse(report);
        EXPECT_TRUE(sameText(report, document.dump(2) + "\n"));
        return format == "json" ? document["models"][0]["violations"].size() : document["runs"][0]["results"].size();
    }
    if (format == "html") {
        const std::string open = "<script type=\"application/json\" id=\"report-data\">";
        const std::size_t from = report.find(open) + open.size();
        return nlohmann::json::parse(report.substr(from, report.find("</script>", from) - from))["findings"].size();
    }
    if (format == "text") return occurrences(report, ": warning: ");
    if (format == "github") return occurrences(report, "::warning file=");
    return occurrences(report, "<failure ");  // junit
}

TEST_F(ParallelRunner, OneAndEightThreadsWriteTheSameReportInEveryFormat) {
    std::vector<std::vector<std::string>> runs;
    for (const auto& model : *models_) runs.push_back({model});
    runs.push_back(*models_);
    for (const auto& files : runs) {
        SCOPED_TRACE(files.front() + (files.size() > 1 ? " and the others" : ""));
        expectSameReportsOverThreads(files);
    }
    // The fixture is worth comparing: violations, and the broken model's error entry.
    const auto all = vkcheck(with({"-j", "8", "--format", "json"}, *models_));
    EXPECT_EQ(all.status, 2);
    EXPECT_TRUE(contains(all.out, "\"resultId\"")) << all.out.substr(0, 400);
    EXPECT_TRUE(contains(all.err, "broken.json")) << all.err;
    // The SARIF log of them all is one a consumer takes without a warning.
    const std::string sarif = (*folder_ / "all.sarif").string();
    EXPECT_EQ(vkcheck(with({"-j", "8", "--format", "sarif", "-o", sarif}, *models_)).status, 2);
    EXPECT_EQ(kxtest::sarifMultitoolProblems({sarif}), "");
}

TEST_F(ParallelRunner, ManySmallFilesGiveTheSameReportOverThreads) {
    std::vector<std::string> files;
    for (std::size_t i = 0; i < 40; ++i) {
        kxbench::ModelShape shape;
        shape.blocks = i % 7 * 5;  // some with no block, so no finding
        shape.seed = 100 + i;
        shape.name = "small" + std::to_string(i);
        const fs::path file = *folder_ / ("small" + std::to_string(i) + ".json");
        std::ofstream out(file, std::ios::binary);
        kxbench::writeModel(out, shape);
        files.push_back(fs::relative(file).string());
    }
    files.insert(files.begin() + 17, models_->at(2));  // the broken one among them
    expectSameReportsOverThreads(files);
}

TEST_F(ParallelRunner, FindingsAroundTheChunkSizeGiveTheSameReportOverThreads) {
    // A baseline of all but `count` of the largest model's findings leaves
    // exactly `count`: none, one, a chunk less or more one, and a few chunks.
    const std::string model = models_->back();
    const std::string all = (*folder_ / "all.baseline").string();
    vkcheck({"--write-baseline", all, "--format", "json", model});
    nlohmann::ordered_json baseline = nlohmann::ordered_json::parse(slurp(all));
    const auto entries = baseline["entries"];
    constexpr std::size_t chunk = vkcheck::kReportChunk;
    ASSERT_GT(entries.size(), 2 * chunk + 1) << "the model is large enough";
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk + 1}) {
        SCOPED_TRACE(std::to_string(count) + " findings");
        baseline["entries"] = nlohmann::ordered_json::array();
        for (std::size_t i = count; i < entries.size(); ++i) baseline["entries"].push_back(entries[i]);
        const std::string file = (*folder_ / ("keep-" + std::to_string(count) + ".baseline")).string();
        std::ofstream(file, std::ios::binary) << baseline.dump(2) << '\n';
        for (const auto& format : kFormats)
            EXPECT_EQ(findingsIn(format, sameReportOverThreads(format, {"--baseline", file, model})), count) << format;
    }
}

TEST_F(ParallelRunner, TimingsNameEveryStepOnStandardErrorAlone) {
    const std::string model = models_->back();
    const std::regex line(R"(vkcheck: timings: start-up \d+\.\d{3} s, load \d+\.\d{3} s, walk \d+\.\d{3} s, )"
                          R"(report \d+\.\d{3} s\n)");
    for (const std::string format : {"text", "json"}) {
        SCOPED_TRACE(format);
        const auto plain = vkcheck({"--format", format, model});
        const auto timed = vkcheck({"--timings", "--format", format, model});
        EXPECT_TRUE(sameText(timed.out, plain.out));
        EXPECT_EQ(timed.status, plain.status);
        EXPECT_FALSE(contains(plain.err, "timings")) << plain.err;
        ASSERT_GE(timed.err.size(), plain.err.size());
        EXPECT_EQ(timed.err.substr(0, plain.err.size()), plain.err) << "the line comes after anything else";
        EXPECT_TRUE(std::regex_match(timed.err.substr(plain.err.size()), line)) << timed.err;
    }
}

TEST_F(ParallelRunner, SharesJoinedByMergeAreTheReportOfAllFiles) {
    for (const std::string format : {"json", "sarif"}) {
        const auto whole = vkcheck(with({"--format", format}, *models_));
        for (const std::size_t count : {1u, 2u, 3u, 12u}) {  // 12 shares of 9 files: some are empty
            SCOPED_TRACE(format + " in " + std::to_string(count));
            std::vector<std::string> reports{"merge"};
            for (std::size_t k = 1; k <= count; ++k) {
                const std::string report = (*folder_ / ("share-" + std::to_string(k) + "." + format)).string();
                const auto share = vkcheck(with({"--format", format, "--shard", std::to_string(k) + "/" +
                                                 std::to_string(count), "-o", report}, *models_));
                EXPECT_NE(share.status, -1);
                EXPECT_LE(share.status, 2);
                reports.push_back(report);
            }
            const auto merged = vkcheck(reports);
            EXPECT_TRUE(sameText(merged.out, whole.out));
            EXPECT_EQ(merged.status, whole.status) << merged.err;
        }
    }
}

TEST_F(ParallelRunner, BadSharesAndReportsAreRefusedNamingWhat) {
    // An empty value (a CI variable that expands to nothing) and numbers that do not fit are refused, never
    // taken as all files or wrapped.
    for (const std::string shard : {"", "1/", "/4", "/", "0/4", "5/4", "1/0", "+1/4", " 1/4", "1/4 ", "1/4x", "2", "a/b",
                                    "-1/2", "1/2/3", "99999999999999999999/4", "1/99999999999999999999",
                                    "18446744073709551617/18446744073709551618"}) {
        const auto run = vkcheck({"--shard", shard, models_->front()});
        EXPECT_EQ(run.status, 2) << "'" << shard << "'";
        EXPECT_TRUE(contains(run.err, "--shard: '" + shard + "' is not K/N")) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    const std::string json = (*folder_ / "one.json").string(), sarif = (*folder_ / "one.sarif").string(),
                      text = (*folder_ / "one.txt").string();
    vkcheck({"--format", "json", "-o", json, models_->front()});
    vkcheck({"--format", "sarif", "-o", sarif, models_->front()});
    vkcheck({"--format", "text", "-o", text, models_->front()});
    const struct {
        std::vector<std::string> reports;
        std::string named, says;
    } cases[] = {
        {{text}, text, "JSON parse error"},
        {{json, sarif}, sarif, "another format"},
        {{models_->front()}, models_->front(), "neither a JSON nor a SARIF report"},
    };
    for (const auto& c : cases) {
        const auto merged = vkcheck(with({"merge"}, c.reports));
        EXPECT_EQ(merged.status, 2) << c.named;
        EXPECT_TRUE(contains(merged.err, c.named + ": ") && contains(merged.err, c.says)) << merged.err;
        EXPECT_TRUE(merged.out.empty());
    }
    EXPECT_EQ(vkcheck({"merge"}).status, 2);
}

/// Runs the runner with standard error (and input) on a pseudo-terminal and
/// standard output into a file; returns what the terminal showed.
std::string onTerminal(const std::vector<std::string>& arguments, const fs::path& stdoutFile, int& status) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const int out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(127);
        setenv("VKCHECK_PROGRESS_DELAY_MS", "0", 1);
        kxtest::execVkcheck(arguments);
    }
    std::string shown;
    if (pid < 0) return shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;  // EIO once the child has gone
    }
    close(master);
    int raw = 0;
    waitpid(pid, &raw, 0);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return shown;
}

TEST_F(ParallelRunner, ProgressShowsOnATerminalOnlyAndNeverInTheReport) {
    const std::string big = models_->back();  // long enough for a line without a delay
    const auto piped = vkcheck({"-j", "1", big}, {{"VKCHECK_PROGRESS_DELAY_MS", "0"}});
    EXPECT_FALSE(contains(piped.err, "blocks/s")) << piped.err;

    const fs::path out = *folder_ / "terminal-stdout.txt";
    int status = -1;
    const std::string shown = onTerminal({"-j", "1", big}, out, status);
    EXPECT_EQ(status, piped.status);
    const std::string count = "/" + std::to_string(kLargestBlocks) + " blocks";
    EXPECT_TRUE(contains(shown, "blocks/s") && contains(shown, count)) << shown;
    EXPECT_TRUE(contains(shown, "\r\033[K")) << "the line is drawn in place and erased";
    EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K") << "nothing of it stays";
    EXPECT_TRUE(sameText(slurp(out), piped.out)) << "standard output holds the report alone";

    const std::string quiet = onTerminal({"-j", "1", "--quiet", big}, out, status);
    EXPECT_FALSE(contains(quiet, "blocks/s")) << quiet;
    EXPECT_TRUE(sameText(slurp(out), piped.out));
}

}  // namespace
