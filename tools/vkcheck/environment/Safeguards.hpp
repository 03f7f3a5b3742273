#pragma once

// What must not pass silently: a run whose locale has no catalogs, whose
// configuration type the file does not define, whose configuration names
// what no check reads, or whose output would replace a model it checks.

#include <string>
#include <vector>

#include "edittimecheck/CheckManager.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck {

/// Throws std::runtime_error unless `catalogs`/`locale` holds a catalog file.
void requireLocaleCatalogs(const std::string& catalogs, const std::string& locale);

/// Throws std::runtime_error unless the loaded configuration has that type.
void requireConfigurationType(const std::string& configurationFile, vkcheck::config::CONFIGTYPE type);

/// Throws std::runtime_error when `output`, the file of `option`, is one of
/// the model files: by another path, a hard link or a symbolic link too.
void requireOutputIsNoModel(const std::string& option, const std::string& output, const std::vector<std::string>& models);

/// One message per check ID that a configuration type names and no
/// registered check uses.
std::vector<std::string> unusedCheckIds(const std::string& configurationFile,
                                        const std::vector<edittimecheck::CheckManager::Registration>& registrations);

/// One message per member of the configuration file that the loader ignored
/// (`pointers`, the places the loader answered as JSON pointers).
std::vector<std::string> unknownConfigurationMembers(const std::string& configurationFile,
                                                     const std::vector<std::string>& pointers);

}  // namespace vkcheck
