#include "BundleManifest.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "kxframework/BundleError.hpp"
#include "kxframework/JsonResource.hpp"

namespace kxframework {

namespace {

using nlohmann::json;

// The bundle's own keys: flat top-level keys with a dot in their names.
const char* const kSymbolicName = "bundle.symbolic_name";
const char* const kVersion = "bundle.version";
const char* const kVendor = "bundle.vendor";
const char* const kDescription = "bundle.description";
const char* const kActivator = "bundle.activator";

bool isIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front()))) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using ManifestReader = JsonResourceReader;

ComponentDescription readComponent(const ManifestReader& reader, const json& component, const std::string& path) {
    reader.expect(component, path, json::value_t::object);

    ComponentDescription description;
    description.implementationClass = reader.text(component, path, "implementation-class", true);
    if (component.contains("name")) {
        description.name = reader.text(component, path, "name", false);
        if (description.name.empty()) reader.fail(memberPath(path, "name"), "must not be empty");
    } else {
        description.name = replaceAll(description.implementationClass, "::", "_");
    }
    if (!isIdentifier(description.name))
        reader.fail(memberPath(path, component.contains("name") ? "name" : "implementation-class"),
                    "gives the component name \"" + description.name +
                        "\", which cannot form the names of its entry points (letters, digits and _ only)");

    if (const json* service = reader.optional(component, path, "service", json::value_t::object)) {
        const std::string servicePath = memberPath(path, "service");
        const json& interfaces = reader.required(*service, servicePath, "interfaces", json::value_t::array);
        const std::string interfacesPath = memberPath(servicePath, "interfaces");
        if (interfaces.empty()) reader.fail(interfacesPath, "must name at least one interface");
        for (std::size_t index = 0; index < interfaces.size(); ++index) {
            const json& id = interfaces[index];
            const std::string idPath = elementPath(interfacesPath, index);
            reader.expect(id, idPath, json::value_t::string);
            if (id.get<std::string>().empty()) reader.fail(idPath, "must not be empty");
            description.interfaces.push_back(id.get<std::string>());
        }
    }

    if (const json* properties = reader.optional(component, path, "properties", json::value_t::object)) {
        for (const auto& [key, value] : properties->items())
            description.properties[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }

    if (const json* references = reader.optional(component, path, "references", json::value_t::array)) {
        if (!references->empty())
            reader.fail(memberPath(path, "references"),
                        "declares service references, which this framework does not support");
    }
    return description;
}

/// A non-negative number that fits in unsigned; `what` names it in errors.
unsigned versionNumber(const std::string& part, const char* what) {
    if (part.empty()) throw std::invalid_argument(std::string("its ") + what + " number is empty");
    unsigned value = 0;
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, value);
    if (error == std::errc::result_out_of_range)
        throw std::invalid_argument(std::string("its ") + what + " number " + part + " is too large");
    if (error != std::errc() || stop != end)
        throw std::invalid_argument(std::string("its ") + what + " number \"" + part + "\" is not a number");
    return value;
}

}  // namespace

BundleVersion BundleVersion::parse(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    // The qualifier is the rest after the third dot; it may not hold a dot.
    for (int index = 0; index < 3; ++index) {
        const auto dot = text.find('.', start);
        if (dot == std::string::npos) break;
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    parts.push_back(text.substr(start));

    static const char* const names[] = {"major", "minor", "micro"};
    BundleVersion version;
    unsigned* const numbers[] = {&version.major, &version.minor, &version.micro};
    for (std::size_t index = 0; index < parts.size() && index < 3; ++index)
        *numbers[index] = versionNumber(parts[index], names[index]);
    if (parts.size() == 4) {
        version.qualifier = parts[3];
        if (version.qualifier.empty()) throw std::invalid_argument("its qualifier is empty");
        for (char c : version.qualifier)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
                throw std::invalid_argument("its qualifier \"" + version.qualifier +
                                            "\" may hold letters, digits, _ and - only");
    }
    return version;
}

std::string BundleVersion::toString() const {
    std::string text = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
    if (!qualifier.empty()) text += "." + qualifier;
    return text;
}

BundleManifest BundleManifest::parse(const std::string& text, const std::string& bundleFile) {
    const ManifestReader reader(bundleFile, "manifest.json");
    const json document = reader.parse(text, {kMaxSize, kMaxDepth, "a manifest"});
    if (!document.is_object())
        throw BundleError(bundleFile, std::string("manifest.json must hold an object, not ") + document.type_name());

    BundleManifest manifest;
    manifest.text = text;

    if (!document.contains(kSymbolicName) && document.contains("bundle"))
        reader.fail(kSymbolicName,
                    "is missing (the manifest has a \"bundle\" object instead; the bundle's keys are flat "
                    "top-level keys whose names hold the dot)");
    manifest.symbolicName = reader.text(document, "", kSymbolicName, true);
    if (!isIdentifier(manifest.symbolicName))
        reader.fail(kSymbolicName,
                    "is \"" + manifest.symbolicName + "\"; a symbolic name has letters, digits and _ only");
    if (document.contains(kVersion)) {
        const std::string version = reader.text(document, "", kVersion, false);
        try {
            manifest.version = BundleVersion::parse(version);
        } catch (const std::invalid_argument& error) {
            reader.fail(kVersion, "is \"" + version + "\": " + error.what());
        }
    }
    manifest.vendor = reader.text(document, "", kVendor, false);
    manifest.description = reader.text(document, "", kDescription, false);
    // An activator is a factory the bundle exports as _us_create_activator_<name>;
    // this layer has no bundle context to start one with.
    const json* activator = reader.optional(document, "", kActivator, json::value_t::boolean);
    if (activator && activator->get<bool>())
        reader.fail(kActivator, "is true: the bundle asks to be started through its activator _us_create_activator_" +
                                    manifest.symbolicName + ", and this framework starts no bundle activators");

    const json& scr = reader.required(document, "", "scr", json::value_t::object);
    manifest.scrVersion = reader.required(scr, "scr", "version", json::value_t::number_integer).get<int>();
    if (manifest.scrVersion != 1)
        reader.fail(memberPath("scr", "version"), "is " + std::to_string(manifest.scrVersion) + "; this framework reads version 1");
    const json& components = reader.required(scr, "scr", "components", json::value_t::array);
    const std::string componentsPath = memberPath("scr", "components");
    if (components.empty()) reader.fail(componentsPath, "must describe at least one component");

    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string path = elementPath(componentsPath, index);
        ComponentDescription component = readComponent(reader, components[index], path);
        for (const auto& earlier : manifest.components)
            if (earlier.name == component.name)
                reader.fail(path, "repeats the component name \"" + component.name + "\"");
        manifest.components.push_back(std::move(component));
    }
    return manifest;
}

}  // namespace kxframework
