#pragma once

#include <string>

namespace vkcheck {

/// What the runner reads and loads, and the root it tells the runtime.
struct RunnerPaths {
    std::string catalogs;       // catalog root folder
    std::string configuration;  // the configuration file
    std::string root;           // the installation root
    std::string bundle;         // the plug-in bundle library
    std::string docs;           // the rule docs' folder (holding checks/<guideline>.md)
};

/// The runner is the one place that decides these paths. Each is the one
/// given (an empty text: none); else, for the root, $VKCHECK_ROOT; else the
/// one beside an installed executable (share/vkcheck, lib) when that layout is
/// there; else the one in the build and source tree the runner was built from.
/// The docs have no option: the installed ones, else the source tree's.
RunnerPaths resolvePaths(const RunnerPaths& given);

}  // namespace vkcheck
