#include "kxframework/BundleManifest.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "kxframework/BundleError.hpp"

namespace kxframework {

namespace {

using nlohmann::json;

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

/// Reads members of the manifest and reports problems with the member's path.
class ManifestReader {
public:
    explicit ManifestReader(const std::string& bundleFile) : bundleFile_(bundleFile) {}

    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw BundleError(bundleFile_, "manifest.json: member \"" + path + "\" " + problem);
    }

    const json* optional(const json& object, const std::string& path, const char* key, json::value_t type) const {
        auto found = object.find(key);
        if (found == object.end()) return nullptr;
        const std::string memberPath = join(path, key);
        if (!hasType(*found, type))
            fail(memberPath, std::string("must be ") + describe(type) + ", not " + found->type_name());
        return &*found;
    }

    const json& required(const json& object, const std::string& path, const char* key, json::value_t type) const {
        if (const json* member = optional(object, path, key, type)) return *member;
        fail(join(path, key), "is missing");
    }

    std::string text(const json& object, const std::string& path, const char* key, bool isRequired) const {
        const json* member = isRequired ? &required(object, path, key, json::value_t::string)
                                        : optional(object, path, key, json::value_t::string);
        if (!member) return {};
        std::string value = member->get<std::string>();
        if (isRequired && value.empty()) fail(join(path, key), "must not be empty");
        return value;
    }

    static std::string join(const std::string& path, const std::string& key) {
        return path.empty() ? key : path + "." + key;
    }

private:
    static bool hasType(const json& value, json::value_t type) {
        switch (type) {
            case json::value_t::number_integer: return value.is_number_integer();
            default: return value.type() == type;
        }
    }

    static const char* describe(json::value_t type) {
        switch (type) {
            case json::value_t::object: return "an object";
            case json::value_t::array: return "an array";
            case json::value_t::string: return "a string";
            case json::value_t::boolean: return "a boolean";
            case json::value_t::number_integer: return "an integer";
            default: return "a value of another type";
        }
    }

    const std::string& bundleFile_;
};

ComponentDescription readComponent(const ManifestReader& reader, const json& component, const std::string& path) {
    if (!component.is_object()) reader.fail(path, std::string("must be an object, not ") + component.type_name());

    ComponentDescription description;
    description.implementationClass = reader.text(component, path, "implementation-class", true);
    if (component.contains("name")) {
        description.name = reader.text(component, path, "name", false);
        if (description.name.empty()) reader.fail(ManifestReader::join(path, "name"), "must not be empty");
    } else {
        description.name = replaceAll(description.implementationClass, "::", "_");
    }
    if (!isIdentifier(description.name))
        reader.fail(ManifestReader::join(path, component.contains("name") ? "name" : "implementation-class"),
                    "gives the component name \"" + description.name +
                        "\", which cannot form the names of its entry points (letters, digits and _ only)");

    if (const json* service = reader.optional(component, path, "service", json::value_t::object)) {
        const std::string servicePath = ManifestReader::join(path, "service");
        const json& interfaces = reader.required(*service, servicePath, "interfaces", json::value_t::array);
        const std::string interfacesPath = ManifestReader::join(servicePath, "interfaces");
        if (interfaces.empty()) reader.fail(interfacesPath, "must name at least one interface");
        for (std::size_t index = 0; index < interfaces.size(); ++index) {
            const json& id = interfaces[index];
            const std::string idPath = interfacesPath + "[" + std::to_string(index) + "]";
            if (!id.is_string()) reader.fail(idPath, std::string("must be a string, not ") + id.type_name());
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
            reader.fail(ManifestReader::join(path, "references"),
                        "declares service references, which this framework does not support");
    }
    return description;
}

}  // namespace

BundleManifest BundleManifest::parse(const std::string& text, const std::string& bundleFile) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {  // a syntax error or a number out of range
        // The library's own prefix ("[json.exception.parse_error.101] ") says nothing to people.
        std::string detail = error.what();
        if (auto end = detail.find("] "); !detail.empty() && detail.front() == '[' && end != std::string::npos)
            detail.erase(0, end + 2);
        throw BundleError(bundleFile, "manifest.json is not valid JSON: " + detail);
    }

    const ManifestReader reader(bundleFile);
    if (!document.is_object())
        throw BundleError(bundleFile, std::string("manifest.json must hold an object, not ") + document.type_name());

    BundleManifest manifest;
    manifest.text = text;

    const json& bundle = reader.required(document, "", "bundle", json::value_t::object);
    manifest.symbolicName = reader.text(bundle, "bundle", "symbolic_name", true);
    if (!isIdentifier(manifest.symbolicName))
        reader.fail("bundle.symbolic_name", "is \"" + manifest.symbolicName +
                                                "\"; a symbolic name has letters, digits and _ only");
    manifest.version = reader.text(bundle, "bundle", "version", false);
    manifest.vendor = reader.text(bundle, "bundle", "vendor", false);
    manifest.description = reader.text(bundle, "bundle", "description", false);
    if (const json* activator = reader.optional(bundle, "bundle", "activator", json::value_t::boolean))
        manifest.activator = activator->get<bool>();
    if (manifest.activator)
        reader.fail("bundle.activator", "is true, but this framework starts no bundle activators");

    const json& scr = reader.required(document, "", "scr", json::value_t::object);
    manifest.scrVersion = reader.required(scr, "scr", "version", json::value_t::number_integer).get<int>();
    if (manifest.scrVersion != 1)
        reader.fail("scr.version", "is " + std::to_string(manifest.scrVersion) + "; this framework reads version 1");
    const json& components = reader.required(scr, "scr", "components", json::value_t::array);
    if (components.empty()) reader.fail("scr.components", "must describe at least one component");

    for (std::size_t index = 0; index < components.size(); ++index) {
        const std::string path = "scr.components[" + std::to_string(index) + "]";
        ComponentDescription component = readComponent(reader, components[index], path);
        for (const auto& earlier : manifest.components)
            if (earlier.name == component.name)
                reader.fail(path, "repeats the component name \"" + component.name + "\"");
        manifest.components.push_back(std::move(component));
    }
    return manifest;
}

}  // namespace kxframework
