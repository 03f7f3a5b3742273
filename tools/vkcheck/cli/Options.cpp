/*
 * Combines the locale and configuration type of the options with the already resolved paths; the
 * options' own path fields, which may be empty, are not read here.
 */
#include "Options.hpp"

namespace vkcheck {

EnvironmentOptions environmentOptions(const Options& options, const RunnerPaths& paths) {
    vkcheck::EnvironmentOptions opening;
    opening.catalogs = paths.catalogs;
    opening.locale = options.locale;
    opening.configuration.name = paths.configuration;
    opening.configurationType = options.configurationType;
    opening.root = paths.root;
    opening.bundle = paths.bundle;
    return opening;
}

}  // namespace vkcheck
