// The runner writing into a pipe whose reader is gone, as in `vkcheck … | head -1`.
// With SIGPIPE ignored every lost output ends the run with status 2 and one
// short message; with the signal's default the runner dies of it. Never 0 or 1.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Runner.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const auto& fixture = kxtest::runnerFixture;

enum class Reader {
    Gone,       // the read end is closed before the runner starts
    FirstLine,  // reads one line, then closes: `| head -1`
};

struct PipeRun {
    int status = -1;  // the exit status, -1 when killed
    int signal = 0;   // the signal that ended it
    std::string err;  // standard error, when it is not the broken stream
    std::string read;
};

/// Runs the built runner with `stream` (1 or 2) into a pipe that `reader`
/// abandons; the other stream goes to a file.
PipeRun runIntoBrokenPipe(const std::vector<std::string>& arguments, int stream, bool ignoreSigpipe, Reader reader) {
    PipeRun run;
    int ends[2];
    if (::pipe(ends) != 0) return run;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);  // smaller than every report below, so a write must block
    if (reader == Reader::Gone) {
        ::close(ends[0]);
        ends[0] = -1;
    }
    const std::string other = (fs::temp_directory_path() / ("kxpipe-" + std::to_string(::getpid()))).string();

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
        const int null = ::open("/dev/null", O_RDONLY);
        const int file = ::open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(null, STDIN_FILENO);
        ::dup2(ends[1], stream);
        ::dup2(file, stream == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
        if (ends[0] >= 0) ::close(ends[0]);
        ::close(ends[1]);
        kxtest::execVkcheck(arguments);
    }
    ::close(ends[1]);
    if (ends[0] >= 0) {
        char buffer[256];
        ssize_t got = 0;
        while (run.read.find('\n') == std::string::npos && (got = ::read(ends[0], buffer, sizeof buffer)) > 0)
            run.read.append(buffer, static_cast<std::size_t>(got));
        ::close(ends[0]);
    }
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    if (stream == STDOUT_FILENO) run.err = kxtest::slurp(other);
    std::error_code ignored;
    fs::remove(other, ignored);
    return run;
}

struct Case {
    const char* label;
    std::vector<std::string> arguments;
    Reader reader;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const std::string kDemo = KXTEST_DEMO_MODEL;  // violations: status 1 when all is written
const std::string kClean = fixture("clean.json");

const std::vector<Case> kStandardOutputCases = {
    {"text report", {kDemo}, Reader::Gone},
    {"json report", {"--format", "json", kDemo}, Reader::Gone},
    {"sarif report", {"--format", "sarif", kDemo}, Reader::Gone},
    {"junit report", {"--format", "junit", kDemo}, Reader::Gone},
    {"github report", {"--format", "github", kDemo}, Reader::Gone},
    {"report of a clean model", {"--format", "json", kClean}, Reader::Gone},
    {"check list", {"--list-checks"}, Reader::Gone},
    {"help", {"--help"}, Reader::Gone},
    {"version", {"--version"}, Reader::Gone},
    {"text report, first line read", {kDemo}, Reader::FirstLine},
    {"json report, first line read", {"--format", "json", kDemo}, Reader::FirstLine},
    {"sarif report, first line read", {"--format", "sarif", kDemo}, Reader::FirstLine},
};

class BrokenStandardOutput : public ::testing::TestWithParam<Case> {};

TEST_P(BrokenStandardOutput, EndsWithStatus2AndOneShortMessage) {
    const Case& c = GetParam();
    const PipeRun run = runIntoBrokenPipe(c.arguments, STDOUT_FILENO, true, c.reader);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr("standard output"));
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_LT(run.err.size(), 120u) << run.err;
    if (c.reader == Reader::FirstLine) {
        EXPECT_GT(run.read.size(), 1u) << "the reader got the start of the output";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenStandardOutput, ::testing::ValuesIn(kStandardOutputCases));

// Without SIG_IGN the runner goes the way a pipeline expects: the signal kills it.
TEST(BrokenPipe, WithTheSignalsDefaultTheRunnerDiesOfSigpipe) {
    for (Reader reader : {Reader::Gone, Reader::FirstLine}) {
        const PipeRun run = runIntoBrokenPipe({"--format", "json", kDemo}, STDOUT_FILENO, false, reader);
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.signal, SIGPIPE);
    }
}

// Warnings and errors lost on standard error also fail the run; the report
// on standard output alone would have passed it.
TEST(BrokenPipe, LostStandardErrorIsStatus2) {
    const std::vector<std::vector<std::string>> runs = {
        {"--config", fixture("config_unknown_members.json"), kClean},  // warnings only
        {fixture("no_such_model.json")},                               // an error message
    };
    for (const auto& arguments : runs) {
        const PipeRun run = runIntoBrokenPipe(arguments, STDERR_FILENO, true, Reader::Gone);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 2) << arguments.front();
    }
}

// The harness itself: the same runs into a pipe that is read to its end.
TEST(BrokenPipe, TheUnbrokenRunsEndAsUsual) {
    EXPECT_EQ(runIntoBrokenPipe({"--config", fixture("config_unknown_members.json"), kClean}, STDOUT_FILENO, true,
                                Reader::FirstLine)
                  .status,
              0);
}

}  // namespace
