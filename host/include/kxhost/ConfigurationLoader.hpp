#pragma once

// The loader of the configuration format (docs/formats.md) into the host's
// configuration manager.

#include <string>
#include <string_view>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Reads a configuration file into the configuration manager, replacing the
/// types it names. Bad input is a HostError naming the file and the place.
KXHOST_API void loadConfigurationFile(const std::string& path);
/// The same from JSON text; `source` names it in error messages.
KXHOST_API void parseConfiguration(std::string_view json, const std::string& source);

}  // namespace kxhost
