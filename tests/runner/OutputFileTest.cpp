// Where the runner writes whole files (-o, --write-baseline, merge's -o):
// what it refuses, what it keeps, and what it leaves behind when it cannot
// finish, end to end against the built executable.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ModelGenerator.hpp"
#include "support/Runner.hpp"
#include "support/ScratchFolder.hpp"
#include "support/SaveTargets.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using kxtest::contains;
using kxtest::runnerFixture;
using kxtest::slurp;
using kxtest::vkcheck;
using kxtest::withTestBundle;

/// A folder below the working folder, so that paths relative to it can be given too.
class OutputFolder : public kxtest::ScratchFolder {
public:
    // The label keeps two folders of one test apart: the signal test holds a model folder and a
    // report folder at the same time.
    explicit OutputFolder(const std::string& label = "") : ScratchFolder("kxoutput", label) {}
};

// accept() answers false for broken or cut-off text instead of throwing, so a half-written file
// shows as a plain failed check.
bool isJson(const std::string& text) { return nlohmann::json::accept(text); }

// Turns a run into the outcome that expectSaveTarget() judges: savedStatus means saved, 2 means
// not saved. Another status fails the test here and counts as not saved. The callers pass 1, not
// 0, because the reports they save come from a model with violations.
kxtest::SaveOutcome outcomeOf(const kxtest::ProcessResult& run, int savedStatus) {
    EXPECT_TRUE(run.status == savedStatus || run.status == 2) << run.status << ": " << run.err;
    return {run.status == savedStatus, run.err};
}

// ---------------------------------------------------------------------------
// Targets

class OutputTargets : public ::testing::TestWithParam<kxtest::SaveTarget> {
protected:
    OutputFolder folder_;
};

TEST_P(OutputTargets, ReportFile) {
    kxtest::expectSaveTarget(
        GetParam(), folder_.path(), "report.json",
        [](const std::string& file) {
            return outcomeOf(vkcheck(withTestBundle({"--format", "json", "-o", file, runnerFixture("violations.json")})),
                             1);
        },
        isJson);
}

TEST_P(OutputTargets, Baseline) {
    kxtest::expectSaveTarget(
        GetParam(), folder_.path(), "baseline.json",
        [](const std::string& file) {
            return outcomeOf(vkcheck(withTestBundle({"--write-baseline", file, runnerFixture("violations.json")})), 1);
        },
        isJson);
}

TEST_P(OutputTargets, MergedReport) {
    // The share lies beside the folder, not in it, so the case's folder holds no file of this
    // test's own. That is also why it is removed by hand at the end.
    const fs::path share = fs::path(folder_.path().string() + "-share.json");
    ASSERT_EQ(vkcheck(withTestBundle({"--format", "json", "-o", share.string(), runnerFixture("violations.json")})).status,
              1);
    kxtest::expectSaveTarget(
        GetParam(), folder_.path(), "merged.json",
        [&](const std::string& file) { return outcomeOf(vkcheck({"merge", "-o", file, share.string()}), 1); }, isJson);
    fs::remove(share);
}

// The target's name becomes the last part of the test name, so it must be unique among the targets
// and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Targets, OutputTargets, ::testing::ValuesIn(kxtest::saveTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

// Standard output is a regular file here: written to as it is, never replaced.
TEST(OutputStreams, StandardOutputNamedExplicitlyIsWrittenAsAStream) {
    const auto plain = vkcheck(withTestBundle({"--format", "json", runnerFixture("violations.json")}));
    ASSERT_EQ(plain.status, 1) << plain.err;
    const auto run = vkcheck(withTestBundle({"--format", "json", "-o", "/dev/stdout", runnerFixture("violations.json")}));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, plain.out);
    // Saving by renaming a finished file over the name would have put a regular file where this
    // link stands.
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
}

// ---------------------------------------------------------------------------
// The output is no input

TEST(OutputTargets, AnInputModelIsNeverReplaced) {
    struct Case {
        const char* label;
        std::string option;
        std::function<std::string(const fs::path& model)> output;  // another name of the model
    };
    const std::vector<Case> cases = {
        {"the same path", "-o", [](const fs::path& m) { return m.string(); }},
        {"a ./ path", "-o", [](const fs::path& m) { return (m.parent_path() / "." / m.filename()).string(); }},
        {"the absolute path", "-o", [](const fs::path& m) { return fs::absolute(m).string(); }},
        {"a hard link", "-o",
         [](const fs::path& m) {
             // A hard link has a path of its own but shares the inode, so comparing normalized
             // paths cannot find it; the identity of the file must be compared.
             fs::create_hard_link(m, m.parent_path() / "hard.json");
             return (m.parent_path() / "hard.json").string();
         }},
        {"a symbolic link", "-o",
         [](const fs::path& m) {
             // The link holds the bare file name, which is resolved from the link's own folder, so
             // it works for a relative folder path too.
             fs::create_symlink(m.filename(), m.parent_path() / "soft.json");
             return (m.parent_path() / "soft.json").string();
         }},
        {"the baseline", "--write-baseline", [](const fs::path& m) { return m.string(); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        OutputFolder folder;
        const fs::path model = folder.path() / "m.json";
        fs::copy_file(runnerFixture("violations.json"), model);
        const std::string original = slurp(model);
        // Called before the names are listed, because two of the cases create their link here and
        // the link must be in the list that is compared after the run.
        const std::string output = test.output(model);
        const auto names = folder.names();
        // The model is the second input, after clean.json, so a check of the first input alone
        // would miss it.
        const auto run = vkcheck(withTestBundle({"--format", "json", test.option, output, runnerFixture("clean.json"),
                                                 model.string()}));
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(contains(run.err, output) && contains(run.err, "input model")) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(slurp(model), original);
        EXPECT_EQ(folder.names(), names);
    }
}

// ---------------------------------------------------------------------------
// Runs that cannot finish

// Long enough to check and report that a signal sent when the report's
// temporary file appears lands before the run ends; a sanitizer's run is
// slower by itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kLargeModelBlocks = 2000;
#else
constexpr std::size_t kLargeModelBlocks = 20000;
#endif

/// A model of many blocks with many findings.
fs::path writeLargeModel(const fs::path& folder) {
    // The stream is closed when this function returns, so the whole model is on disk before a
    // child process reads it.
    const fs::path model = folder / "large.json";
    std::ofstream out(model);
    kxbench::ModelShape shape;
    shape.blocks = kLargeModelBlocks;
    kxbench::writeModel(out, shape);
    return model;
}

/// Waits until something is created in the folder watched by `watch`; false after a minute without.
bool awaitCreation(int watch) {
    // poll() answers 0 after the 60000 ms and -1 on an error; both count as nothing created. The
    // event itself is not looked at, so the creation of any file ends the wait.
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 60000) != 1) return false;
    alignas(inotify_event) char events[4096];
    return ::read(watch, events, sizeof events) > 0;
}

TEST(OutputTargets, ASignalDuringTheRunLeavesNoTemporaryFile) {
    OutputFolder models("-models");
    // The model is written once for the four runs, in a folder of its own, so that its creation
    // neither wakes the watch nor shows among the report folder's names.
    const fs::path model = writeLargeModel(models.path());
    struct Case {
        int signal;
        bool ignored;  // as for a command started in the background: the run goes on
    };
    for (const Case test : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGINT, true}}) {
        SCOPED_TRACE(std::string(strsignal(test.signal)) + (test.ignored ? ", ignored" : ""));
        OutputFolder folder;
        const fs::path report = folder.path() / "report.json";
        kxtest::writeText(report, "old report");
        // The watch must exist before the fork, or a quick child could create its file unseen.
        // IN_CLOEXEC keeps the descriptor out of the executed runner.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // An ignored signal stays ignored across exec, which is how the background case reaches
        // the runner. The default is set explicitly as well, so that a disposition inherited by
        // the test, such as SIGHUP under nohup, cannot change the other cases.
        if (child == 0) {
            ::signal(test.signal, test.ignored ? SIG_IGN : SIG_DFL);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            kxtest::execVkcheck({"--format", "json", "-j", "2", "-o", report.string(), model.string()});
        }
        // The result is checked only after waitpid(), so that a run without a creation still gets
        // its signal and is still reaped.
        const bool created = awaitCreation(watch);
        ::kill(child, test.signal);
        ::close(watch);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(created);
        EXPECT_EQ(folder.names(), std::vector<std::string>{"report.json"});
        if (test.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
            EXPECT_TRUE(isJson(slurp(report)));
        } else {
            // The process must die of the signal itself, not exit with a code of its own, so that
            // its parent can tell an interrupted run from a failed one.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == test.signal) << "status " << status;
            EXPECT_EQ(slurp(report), "old report");
        }
    }
}

TEST(OutputTargets, AReportTooLargeForTheFileLimitLeavesTheOldOne) {
    OutputFolder folder;
    const fs::path report = folder.path() / "report.json";
    kxtest::writeText(report, "old report");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As `ulimit -f`: a write past the limit fails (SIGXFSZ ignored) with EFBIG.
        ::signal(SIGXFSZ, SIG_IGN);
        // Both limits are 512 bytes and pass through exec. They are set in the child, so the test
        // process can still write its own files.
        const rlimit limit{512, 512};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        kxtest::execVkcheck(withTestBundle({"--format", "json", "-o", report.string(), runnerFixture("violations.json")}));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"report.json"});
    EXPECT_EQ(slurp(report), "old report");
}

}  // namespace
