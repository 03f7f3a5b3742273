#pragma once

// What the command line of a check run asks for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Defaults.hpp"
#include "environment/CheckEnvironment.hpp"
#include "serve/Framing.hpp"

namespace vkcheck {

/// The status a run ends with.
inline constexpr int kClean = 0;
inline constexpr int kViolations = 1;
inline constexpr int kError = 2;

struct Options {
    std::string configuration;
    std::int32_t configurationType = 0;
    std::string root;
    std::string bundle;
    std::string catalogs;
    std::string locale = "en";
    std::string format = "text";
    std::string color = "auto";
    bool statistics = false;
    std::string docBaseUrl;  // where the docs folder is published; empty: nowhere
    std::string explain;  // a check or rule whose doc to show
    std::string output;  // empty: standard output
    std::vector<std::string> select;
    std::vector<std::string> ignore;
    std::string baseline;
    std::string writeBaseline;
    bool strict = false;
    bool verbose = false;
    bool listChecks = false;
    bool watch = false;
    unsigned jobs = 0;  // 0: the cores available
    bool quiet = false;
    bool timings = false;
    std::optional<std::string> shard;  // given, even empty: an empty one is refused, not "all files"
    std::size_t maxRequestBytes = vkcheck::serve::FrameParser::kDefaultMaxBody;  // serve
    std::vector<std::string> models;
};

/// What the checks are opened with: the paths resolved for the options.
EnvironmentOptions environmentOptions(const Options& options, const RunnerPaths& paths);

}  // namespace vkcheck
