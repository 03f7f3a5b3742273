/*
 * Checks how a bundle manifest given as JSON text is turned into a BundleManifest, and how version
 * texts become a BundleVersion. The manifest tests start from one valid document, change or erase
 * keys in it, and pass the dumped text to the parser along with a path that the messages must
 * name. Refused manifests must give a BundleError that names the file and the key; the version
 * parser, which is given neither, must throw std::invalid_argument.
 */
#include "BundleManifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "kxframework/BundleError.hpp"

namespace {

using kxframework::BundleError;
using kxframework::BundleManifest;
using kxframework::BundleVersion;
using nlohmann::json;

const char* const kFile = "/bundles/libexample.so";

/// A valid manifest in the flat form; cases change one key of it.
json validManifest() {
    // Each call returns a fresh document, so an edit in one case cannot leak into the next. The
    // component has no name, which lets a test see the derived one.
    return R"({
      "bundle.symbolic_name": "example_bundle",
      "bundle.version": "3.4.5.beta-2",
      "bundle.vendor": "Example vendor",
      "bundle.description": "An example",
      "bundle.activator": false,
      "scr": { "version": 1, "components": [
        { "implementation-class": "ns::Impl", "service": { "interfaces": ["ns::Service"] } } ] }
    })"_json;
}

TEST(BundleManifest, ReadsTheBundleKeysAsFlatTopLevelKeys) {
    const BundleManifest manifest = BundleManifest::parse(validManifest().dump(), kFile);
    EXPECT_EQ(manifest.symbolicName, "example_bundle");
    EXPECT_EQ(manifest.version, (BundleVersion{3, 4, 5, "beta-2"}));
    EXPECT_EQ(manifest.vendor, "Example vendor");
    EXPECT_EQ(manifest.description, "An example");
    EXPECT_FALSE(manifest.activator);
    ASSERT_EQ(manifest.components.size(), 1u);
    // No name is given, so it comes from the implementation class, with "::" turned into one
    // underscore: "ns::Impl" gives "ns_Impl".
    EXPECT_EQ(manifest.components[0].name, "ns_Impl");
}

TEST(BundleManifest, OptionalBundleKeysMayBeAbsent) {
    json document = validManifest();
    for (const char* key : {"bundle.version", "bundle.vendor", "bundle.description", "bundle.activator"})
        document.erase(key);
    const BundleManifest manifest = BundleManifest::parse(document.dump(), kFile);
    // An absent version must equal a default-constructed one, that is 0.0.0 without a qualifier.
    EXPECT_EQ(manifest.version, BundleVersion{});
    EXPECT_EQ(manifest.version.toString(), "0.0.0");
    EXPECT_TRUE(manifest.vendor.empty());
    EXPECT_FALSE(manifest.activator);
}

// Each case edits the valid manifest; the error names the file and the key.
struct RefusalCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*edit)(json&);
    std::vector<std::string> expected;  // parts of the message
};

TEST(BundleManifest, RefusalsNameTheFileAndTheKey) {
    const std::vector<RefusalCase> cases = {
        {"no symbolic name", [](json& d) { d.erase("bundle.symbolic_name"); },
         {"key \"[\"bundle.symbolic_name\"]\" is missing"}},
        {"the bundle keys nested in an object",
         [](json& d) {
             // The nested object copies the symbolic name, so it has to be built before the flat
             // key is erased.
             d["bundle"] = {{"symbolic_name", d["bundle.symbolic_name"]}, {"version", "1.0"}};
             d.erase("bundle.symbolic_name");
             d.erase("bundle.version");
         },
         {"key \"[\"bundle.symbolic_name\"]\" is missing", "\"bundle\" object instead", "flat top-level keys"}},
        {"empty symbolic name", [](json& d) { d["bundle.symbolic_name"] = ""; },
         {"key \"[\"bundle.symbolic_name\"]\" must not be empty"}},
        {"symbolic name with a dash", [](json& d) { d["bundle.symbolic_name"] = "a-b"; },
         {"key \"[\"bundle.symbolic_name\"]\" is \"a-b\"", "letters, digits and _ only"}},
        {"symbolic name not a string", [](json& d) { d["bundle.symbolic_name"] = 5; },
         {"key \"[\"bundle.symbolic_name\"]\" must be a string, not number"}},
        {"version not a string", [](json& d) { d["bundle.version"] = 1.0; },
         {"key \"[\"bundle.version\"]\" must be a string"}},
        {"version with a word for a number", [](json& d) { d["bundle.version"] = "1.x"; },
         {"key \"[\"bundle.version\"]\" is \"1.x\"", "minor number \"x\" is not a number"}},
        {"version with an empty part", [](json& d) { d["bundle.version"] = "1..2"; },
         {"key \"[\"bundle.version\"]\" is \"1..2\"", "minor number is empty"}},
        {"negative version number", [](json& d) { d["bundle.version"] = "-1.0"; },
         {"key \"[\"bundle.version\"]\"", "major number \"-1\" is not a number"}},
        {"version number too large", [](json& d) { d["bundle.version"] = "1.99999999999"; },
         {"key \"[\"bundle.version\"]\"", "minor number 99999999999 is too large"}},
        {"empty version", [](json& d) { d["bundle.version"] = ""; },
         {"key \"[\"bundle.version\"]\" is \"\"", "major number is empty"}},
        {"qualifier with a dot", [](json& d) { d["bundle.version"] = "1.0.0.a.b"; },
         {"key \"[\"bundle.version\"]\"", "qualifier \"a.b\""}},
        {"activator asked for", [](json& d) { d["bundle.activator"] = true; },
         {"key \"[\"bundle.activator\"]\" is true", "_us_create_activator_example_bundle", "starts no bundle activators"}},
        {"activator not a boolean", [](json& d) { d["bundle.activator"] = "false"; },
         {"key \"[\"bundle.activator\"]\" must be a boolean, not string"}},
        {"nested key at fault", [](json& d) { d["scr"]["components"][0]["service"]["interfaces"][0] = 3; },
         {"key \"scr.components[0].service.interfaces[0]\" must be a string"}},
        {"scr version", [](json& d) { d["scr"]["version"] = 2; }, {"key \"scr.version\" is 2"}},
    };

    for (const auto& refusal : cases) {
        SCOPED_TRACE(refusal.label);
        json document = validManifest();
        refusal.edit(document);
        try {
            BundleManifest::parse(document.dump(), kFile);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << document.dump();
        } catch (const BundleError& error) {
            const std::string message = error.what();
            // With position 0, rfind can match the prefix only at the very start, so the message
            // must begin with the bundle path and the manifest name.
            EXPECT_EQ(message.rfind(std::string("bundle ") + kFile + ": manifest.json: ", 0), 0u) << message;
            for (const auto& part : refusal.expected)
                EXPECT_NE(message.find(part), std::string::npos) << "\"" << part << "\" not in: " << message;
        }
    }
}

// Numbers left out count as 0, so "1" and "1.0" are equal. The qualifier is the fourth part and
// may hold a dash and an underscore. 4294967295 is the largest value of a 32-bit unsigned number
// and must still fit.
TEST(BundleVersion, MissingNumbersAreZeroAndTheQualifierIsKept) {
    const std::vector<std::pair<std::string, BundleVersion>> cases = {
        {"1", {1, 0, 0, ""}},
        {"1.0", {1, 0, 0, ""}},
        {"2.13.7", {2, 13, 7, ""}},
        {"0.0.1.rc_1-x", {0, 0, 1, "rc_1-x"}},
        {"4294967295.0.0", {4294967295u, 0, 0, ""}},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(BundleVersion::parse(text), expected);
    }
    // toString writes all three numbers even if the text had fewer, and adds the qualifier only
    // when there is one.
    EXPECT_EQ(BundleVersion::parse("1.0").toString(), "1.0.0");
    EXPECT_EQ(BundleVersion::parse("1.2.3.q").toString(), "1.2.3.q");
}

TEST(BundleVersion, RefusesTextsThatAreNoVersion) {
    // A full stop has to be followed by another part, so "1." fails although "1" passes.
    // 4294967296 is one more than the largest accepted number, and blanks are not trimmed at
    // either end.
    for (const char* text : {"", ".", "1.", "1.0.", "1.0.0.", "a", "1.0.0.q!", "4294967296", " 1", "1 "}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(BundleVersion::parse(text), std::invalid_argument);
    }
}

}  // namespace
