#pragma once

// The command line of vkcheck, but for `vkcheck merge`, which has its own.

#include <optional>

#include "Options.hpp"

namespace vkcheck {

enum class Subcommand { Check, Serve, Lsp };

struct CommandLine {
    Options options;
    Subcommand subcommand = Subcommand::Check;
};

/// Parses the arguments into `line`. When that ends the run (--help,
/// --version, or an error, told on standard error), the status to end with.
std::optional<int> parseCommandLine(int argc, char** argv, CommandLine& line);

}  // namespace vkcheck
