#pragma once

#include "Options.hpp"

namespace vkcheck {

/// A run of the checks over the models the options name, with its report;
/// the status it ends with.
int runChecks(const Options& options);

/// The status to end with. Text on standard output or error that could not be
/// all written (a pipe whose reader is gone, a full device) fails the run:
/// whoever reads it has not got everything.
int ending(int status);

}  // namespace vkcheck
