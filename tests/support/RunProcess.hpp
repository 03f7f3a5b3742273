#pragma once

// Runs a program with arguments and a controlled environment, and collects
// its exit status and what it wrote to standard output and standard error.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/Texts.hpp"

extern char** environ;

namespace kxtest {

/// `program` and `arguments` as the null-ended argument vector of exec and spawn.
class Argv {
public:
    Argv(const std::string& program, const std::vector<std::string>& arguments) : texts_{program} {
        texts_.insert(texts_.end(), arguments.begin(), arguments.end());
        for (auto& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    Argv(const Argv&) = delete;
    Argv& operator=(const Argv&) = delete;

    char** data() noexcept { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;  // into texts_, which no longer grows
};

struct ProcessResult {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

/// `environment` adds or replaces variables; those named in `unset` are removed.
/// With `stdoutTo` standard output goes to that file (/dev/full, say) and
/// `out` stays empty.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment = {},
                                const std::vector<std::string>& unset = {}, const std::string& stdoutTo = {}) {
    namespace fs = std::filesystem;
    std::string folder = (fs::temp_directory_path() / "kxrun-XXXXXX").string();
    ProcessResult result;
    if (!mkdtemp(folder.data())) return result;
    const std::string outFile = folder + "/out";
    const std::string errFile = folder + "/err";

    Argv argv(program, arguments);

    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        bool dropped = environment.count(name) > 0;
        for (const auto& gone : unset) dropped = dropped || gone == name;
        if (!dropped) env.push_back(variable);
    }
    for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : env) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutTo.empty() ? outFile.c_str() : stdoutTo.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    }

    result.out = slurp(outFile);
    result.err = slurp(errFile);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return result;
}

}  // namespace kxtest
