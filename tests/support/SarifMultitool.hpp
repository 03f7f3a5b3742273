#pragma once

// The SARIF Multitool, which no one here wrote (npm's
// @microsoft/sarif-multitool-linux, put into the build tree by the test
// fixture tools.SarifSchemaFetched): its `validate` over the logs a test wrote.
// A test target that uses it defines KXTEST_SARIF_MULTITOOL (kx_sarif_consumer
// in tests/runner/CMakeLists.txt).

#include <string>
#include <vector>

#include "support/RunProcess.hpp"
#include "support/Texts.hpp"

namespace kxtest {

/// Empty when the Multitool finds no error and no warning in any of `files`;
/// else what it said. (Its console lines: "FILE(LINE,COLUMN): warning SARIF2017: …".)
inline std::string sarifMultitoolProblems(const std::vector<std::string>& files) {
    std::vector<std::string> arguments{"validate", "--level", "Error;Warning"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const auto run = runProcess(KXTEST_SARIF_MULTITOOL, arguments, {{"DOTNET_SYSTEM_GLOBALIZATION_INVARIANT", "1"}});
    if (run.status != 0 || !contains(run.out, "Analysis completed successfully"))
        return "status " + std::to_string(run.status) + ": " + run.out + run.err;
    std::string problems;
    for (const auto& line : lines(run.out))
        if (contains(line, "): error ") || contains(line, "): warning ")) problems += line + "\n";
    return problems;
}

}  // namespace kxtest
