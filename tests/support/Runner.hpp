#pragma once

// The runner run as a program by the tests of tests/runner: its fixtures,
// the options that give it the test bundle and data, and a run without the
// calling environment's VKCHECK_ROOT.

#include <map>
#include <string>
#include <vector>

#include "support/Fixtures.hpp"
#include "support/RunProcess.hpp"

namespace kxtest {

inline const std::string kRunnerFixtures = std::string(KX_FIXTURES_DIR) + "/runner";

inline std::string runnerFixture(const std::string& name) { return fixture("runner", name); }

/// Options that make the runner use the test bundle and the test data, then `more`.
inline std::vector<std::string> withTestBundle(std::vector<std::string> more) {
    std::vector<std::string> arguments{"--plugin", KXTEST_RUNNER_BUNDLE,         "--catalogs", runnerFixture("catalogs"),
                                       "--config", runnerFixture("config.json"), "--root",     kRunnerFixtures};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

/// Runs vkcheck without a VKCHECK_ROOT from the calling environment (see runProcess).
inline ProcessResult runVkcheck(const std::vector<std::string>& arguments,
                                const std::map<std::string, std::string>& environment = {},
                                const std::string& stdoutTo = {}) {
    return runProcess(KXTEST_VKCHECK, arguments, environment, {"VKCHECK_ROOT"}, stdoutTo);
}

}  // namespace kxtest
