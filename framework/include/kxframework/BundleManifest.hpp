#pragma once

// manifest.json of a bundle: the bundle's identity and its Declarative
// Services components ("scr").

#include <map>
#include <string>
#include <vector>

#include "kxframework/Export.hpp"

namespace kxframework {

struct ComponentDescription {
    /// "name", else "implementation-class" with "::" turned into "_"; the
    /// bundle exports NewInstance_<name> and DeleteInstance_<name>.
    std::string name;
    std::string implementationClass;
    /// service.interfaces, in order.
    std::vector<std::string> interfaces;
    /// Text values as they are, other values as their JSON text.
    std::map<std::string, std::string> properties;
};

struct KXFRAMEWORK_API BundleManifest {
    std::string symbolicName;
    std::string version;
    std::string vendor;
    std::string description;
    bool activator = false;
    int scrVersion = 0;
    std::vector<ComponentDescription> components;
    /// The manifest text as the archive holds it.
    std::string text;

    /// Parses and validates a manifest; a problem is a BundleError naming the
    /// bundle file and the member at fault.
    static BundleManifest parse(const std::string& text, const std::string& bundleFile);
};

}  // namespace kxframework
