#pragma once

#include <string>

namespace vkcheck {

/// Where the runner finds what the user did not name: beside an installed
/// executable (share/vkcheck, lib) when that layout is there, else in the
/// build tree and source tree the executable was built from.
struct DefaultPaths {
    std::string catalogs;       // catalog root folder
    std::string configuration;  // the default configuration file
    std::string root;           // the shipped installation root
    std::string bundle;         // the plug-in bundle library
};

DefaultPaths findDefaultPaths();

}  // namespace vkcheck
