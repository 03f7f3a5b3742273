#pragma once

// manifest.json of a bundle: the bundle's identity and its Declarative
// Services components ("scr").
//
// The bundle's own keys are flat top-level keys whose names hold a dot
// ("bundle.symbolic_name", "bundle.version", ...); only "scr" (and the keys of
// other extenders) nest objects.
//
// Private to the framework: its tests and fuzzers reach it through the
// target kxframework_internal. The parser is exported for them.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "kxframework/Export.hpp"

namespace kxframework {

/// major[.minor[.micro[.qualifier]]]; missing numbers are 0, so "1.0" is 1.0.0.
struct KXFRAMEWORK_API BundleVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    /// Letters, digits, '_' and '-'; may be empty.
    std::string qualifier;

    /// Throws std::invalid_argument saying what is wrong with the text.
    static BundleVersion parse(const std::string& text);

    /// "major.minor.micro", then ".qualifier" when there is one.
    std::string toString() const;

    friend bool operator==(const BundleVersion& a, const BundleVersion& b) {
        return a.major == b.major && a.minor == b.minor && a.micro == b.micro && a.qualifier == b.qualifier;
    }
    friend bool operator!=(const BundleVersion& a, const BundleVersion& b) { return !(a == b); }
};

struct ComponentDescription {
    /// "name", else "implementation-class" with "::" turned into "_"; the
    /// bundle exports NewInstance_<name> and DeleteInstance_<name>.
    std::string name;
    std::string implementationClass;
    /// service/interfaces, in order.
    std::vector<std::string> interfaces;
    /// Text values as they are, other values as their JSON text.
    std::map<std::string, std::string> properties;
};

struct KXFRAMEWORK_API BundleManifest {
    /// A manifest is a few hundred bytes; longer text is refused before it is parsed.
    static constexpr std::size_t kMaxSize = std::size_t{1} << 20;
    /// Arrays and objects nest at most this deep, the top-level object counted.
    static constexpr std::size_t kMaxDepth = 64;

    /// "bundle.symbolic_name": required.
    std::string symbolicName;
    /// "bundle.version": 0.0.0 when absent.
    BundleVersion version;
    std::string vendor;
    std::string description;
    /// "bundle.activator". This framework starts no activators, so a manifest
    /// asking for one is refused; the field is always false.
    bool activator = false;
    int scrVersion = 0;
    std::vector<ComponentDescription> components;
    /// The manifest text as the archive holds it.
    std::string text;

    /// Parses and validates a manifest; a problem is a BundleError naming the
    /// bundle file and the place at fault: the key (nested keys joined with
    /// '/'), or the line and column of a syntax error.
    static BundleManifest parse(const std::string& text, const std::string& bundleFile);
};

}  // namespace kxframework
