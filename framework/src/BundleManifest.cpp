/*
 * Turns the text of a bundle's manifest.json into a checked BundleManifest, or throws a
 * BundleError that says what is wrong and where. BundleManifest::parse builds a bounded JSON tree,
 * then walks it with cursors from the bundle's own keys to the "scr" section, where readComponent
 * handles one component at a time. The version parsers know nothing of files or keys: they throw
 * std::invalid_argument, which BundleManifest::parse rewords with the key's place. The first
 * problem ends the reading, so a manifest that is returned has passed every check here.
 */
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

// Accepts "_a1", refuses "" and "1a". The casts matter because isdigit and isalnum are undefined
// for negative char values.
bool isIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front()))) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty, since it would match without end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

using Cursor = JsonResourceReader::Cursor;

ComponentDescription readComponent(const Cursor& component) {
    component.expect(JsonKind::object);

    ComponentDescription description;
    description.implementationClass = requiredText(component, "implementation-class");
    const auto name = component.find("name");
    if (name) {
        description.name = name->text();
        if (description.name.empty()) name->fail("must not be empty");
    } else {
        // "ns::Impl" becomes "ns_Impl"; a class such as "Box<int>" stays as it is and fails the
        // check below, which then blames "implementation-class".
        description.name = replaceAll(description.implementationClass, "::", "_");
    }
    if (!isIdentifier(description.name))
        component.failMember(name ? "name" : "implementation-class",
                             "gives the component name \"" + description.name +
                                 "\", which cannot form the names of its entry points (letters, digits and _ only)");

    if (const auto service = component.find("service")) {
        const Cursor interfaces = service->expect(JsonKind::object).member("interfaces");
        if (interfaces.size() == 0) interfaces.fail("must name at least one interface");
        for (std::size_t index = 0; index < interfaces.size(); ++index) {
            const Cursor id = interfaces.element(index);
            if (id.text().empty()) id.fail("must not be empty");
            description.interfaces.push_back(id.text());
        }
    }

    // Values are flattened to text: 5 becomes "5", true becomes "true", a list its compact JSON.
    // The number 5 and the string "5" cannot be told apart afterwards.
    if (const auto properties = component.find("properties")) {
        for (const auto& [key, value] : properties->expect(JsonKind::object).json().items())
            description.properties[key] = value.is_string() ? value.get<std::string>() : value.dump();
    }

    if (const auto references = component.find("references")) {
        // An empty list asks for nothing and is let through.
        if (references->size() != 0)
            references->fail("declares service references, which this framework does not support");
    }
    return description;
}

/// A non-negative number that fits in unsigned; `what` names it in errors.
unsigned versionNumber(const std::string& part, const char* what) {
    if (part.empty()) throw std::invalid_argument(std::string("its ") + what + " number is empty");
    unsigned value = 0;
    const char* end = part.data() + part.size();
    // from_chars takes no sign and no leading space for an unsigned, so "-1" and "+1" fail; "3x"
    // stops before the end and fails too. Where unsigned has 32 bits, 4294967295 is the largest
    // number accepted.
    const auto [stop, error] = std::from_chars(part.data(), end, value);
    if (error == std::errc::result_out_of_range)
        throw std::invalid_argument(std::string("its ") + what + " number " + part + " is too large");
    if (error != std::errc() || stop != end)
        throw std::invalid_argument(std::string("its ") + what + " number \"" + part + "\" is not a number");
    return value;
}

}  // namespace

BundleVersion BundleVersion::parse(const std::string& text) {
    // "1.2.3.rc-1" gives "1", "2", "3" and "rc-1"; "1.2" gives two parts. In "1.2.3.4.5" the
    // fourth part is "4.5", whose dot the qualifier check refuses. Even an empty text gives one
    // part, which fails as an empty major number.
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
    // Numbers the text leaves out keep the values a new BundleVersion has.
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
    const JsonResourceReader reader(bundleFile, "manifest.json");
    const json document = reader.parse(text, {kMaxSize, kMaxDepth, "a manifest"});
    if (!document.is_object())
        throw BundleError(bundleFile, std::string("manifest.json must hold an object, not ") + document.type_name());
    // The cursors point into document and to reader, so both must outlive the cursors made below.
    const Cursor root = reader.root(document);

    BundleManifest manifest;
    manifest.text = text;

    // Looked at before requiredText, which would report only that the key is missing.
    if (!document.contains(kSymbolicName) && document.contains("bundle"))
        root.failMember(kSymbolicName,
                        "is missing (the manifest has a \"bundle\" object instead; the bundle's keys are flat "
                        "top-level keys whose names hold the dot)");
    manifest.symbolicName = requiredText(root, kSymbolicName);
    if (!isIdentifier(manifest.symbolicName))
        root.failMember(kSymbolicName,
                        "is \"" + manifest.symbolicName + "\"; a symbolic name has letters, digits and _ only");
    if (const auto version = root.find(kVersion)) {
        // Only the parser's invalid_argument is reworded here. A version that is not a text raises
        // a BundleError, which is a runtime_error and passes this handler with its key already
        // named.
        try {
            manifest.version = BundleVersion::parse(version->text());
        } catch (const std::invalid_argument& error) {
            version->fail("is \"" + version->text() + "\": " + error.what());
        }
    }
    // An absent key gives an empty text, but a value of another kind is still an error.
    manifest.vendor = optionalText(root, kVendor);
    manifest.description = optionalText(root, kDescription);
    // An activator is a factory the bundle exports as _us_create_activator_<name>;
    // this layer has no bundle context to start one with.
    if (const auto activator = root.find(kActivator); activator && activator->flag())
        activator->fail("is true: the bundle asks to be started through its activator _us_create_activator_" +
                        manifest.symbolicName + ", and this framework starts no bundle activators");

    // expect() returns a reference to the temporary cursor, so scr has to be a copy and not a
    // reference.
    const Cursor scr = root.member("scr").expect(JsonKind::object);
    const Cursor scrVersion = scr.member("version");
    manifest.scrVersion = static_cast<int>(scrVersion.integer());
    if (manifest.scrVersion != 1)
        scrVersion.fail("is " + std::to_string(manifest.scrVersion) + "; this framework reads version 1");
    const Cursor components = scr.member("components");
    if (components.size() == 0) components.fail("must describe at least one component");

    for (std::size_t index = 0; index < components.size(); ++index) {
        const Cursor entry = components.element(index);
        ComponentDescription component = readComponent(entry);
        // Derived names can clash as well: the classes "a::b" and "a_b" both give "a_b". The error
        // is placed at the later entry, such as scr.components[1].
        for (const auto& earlier : manifest.components)
            if (earlier.name == component.name)
                entry.fail("repeats the component name \"" + component.name + "\"");
        manifest.components.push_back(std::move(component));
    }
    return manifest;
}

}  // namespace kxframework
