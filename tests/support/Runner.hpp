#pragma once

// The runner run as a program by the tests of tests/runner and
// tests/parallel: its fixtures, the options that give it the test bundle and
// data, and a run without the calling environment's VKCHECK_ROOT or colour
// settings.

#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/Fixtures.hpp"
#include "support/RunProcess.hpp"

namespace kxtest {

inline const std::string kRunner = KXTEST_VKCHECK;
inline const std::string kRunnerFixtures = std::string(KX_FIXTURES_DIR) + "/runner";

inline std::string runnerFixture(const std::string& name) { return fixture("runner", name); }

/// Options that make the runner use the test bundle and the test data, then `more`.
inline std::vector<std::string> withTestBundle(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--plugin", KXTEST_RUNNER_BUNDLE,         "--catalogs", runnerFixture("catalogs"),
                                       "--config", runnerFixture("config.json"), "--root",     kRunnerFixtures};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

/// `arguments` followed by `more`.
inline std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

/// What the calling environment may not pass on to the runner under test.
inline const std::vector<std::string> kRunnerEnvironmentUnset{"VKCHECK_ROOT", "NO_COLOR", "CLICOLOR_FORCE"};

/// Runs vkcheck without kRunnerEnvironmentUnset from the calling environment
/// (`environment` may set them again; see runProcess).
inline ProcessResult vkcheck(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment = {},
                             const std::string& stdoutTo = {}) {
    return runProcess(kRunner, arguments, environment, kRunnerEnvironmentUnset, stdoutTo);
}

/// In a forked child whose streams are in place: becomes vkcheck with
/// `arguments`, in the environment vkcheck() gives it; status 127 when it cannot.
[[noreturn]] inline void execVkcheck(const std::vector<std::string>& arguments) {
    for (const auto& name : kRunnerEnvironmentUnset) ::unsetenv(name.c_str());
    Argv argv(kRunner, arguments);
    ::execv(kRunner.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace kxtest
