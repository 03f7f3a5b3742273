#pragma once

// The loader of the configuration format (docs/formats.md) into the host's
// configuration manager.

#include <string>
#include <string_view>
#include <vector>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Reads a configuration file into the configuration manager, replacing the
/// types it names. Bad input is a HostError naming the file and the place.
/// Answers the members the format does not know and the loader ignored, each
/// as its place in the file (`configurations.0["<check ID>"].scope.excludes`,
/// docs/formats.md): top-level members first, then in file order.
KXHOST_API std::vector<std::string> loadConfigurationFile(const std::string& path);
/// The same from JSON text; `source` names it in error messages.
KXHOST_API std::vector<std::string> parseConfiguration(std::string_view json, const std::string& source);

}  // namespace kxhost
