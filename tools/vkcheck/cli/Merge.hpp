#pragma once

#include <string>
#include <vector>

namespace vkcheck {

/// The report of all shares from the JSON or SARIF reports of the shares of
/// one run (--shard 1/N … N/N), given in share order: the same text that one
/// run over all the files writes in that format. Throws std::runtime_error
/// naming the file when a report cannot be read, is of neither format or of
/// another format than the first.
struct MergedReport {
    std::string text;
    bool failed = false;      // a share could not read a model: the run's status 2
    bool violations = false;  // status 1 otherwise
};
MergedReport mergeReports(const std::vector<std::string>& files);

/// `vkcheck merge [-o FILE] REPORT…`; argv[0] is "merge". Returns the exit
/// status that one run over all the files would have had.
int mergeMain(int argc, char** argv);

}  // namespace vkcheck
