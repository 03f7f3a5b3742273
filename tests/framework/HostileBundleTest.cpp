// Manifests and resource archives made to exhaust their readers: nesting that
// a recursive step would follow off the stack, and small archives that
// inflate to far more than they hold. Each is refused with a BundleError that
// names the bundle file and the place, before the reader spends what it guards.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "ScratchFolder.hpp"
#include "kxframework/BundleError.hpp"

namespace {

using kxframework::BundleArchive;
using kxframework::BundleError;
using kxframework::BundleManifest;
using kxtest::ScratchFolder;
using nlohmann::json;

const char* const kFile = "/bundles/libhostile.so";

/// `open` `depth` times, `inner`, then `close` `depth` times.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (std::size_t level = 0; level < depth; ++level) text += open;
    text += inner;
    for (std::size_t level = 0; level < depth; ++level) text += close;
    return text;
}

std::string repeated(const std::string& part, std::size_t count) { return nested(count, part, "", ""); }

/// A valid manifest whose component has the property "deep" with that value
/// (JSON text), which lies five levels down: the manifest, "scr",
/// "components", the component, "properties".
std::string manifestWithProperty(const std::string& value) {
    return R"({"bundle.symbolic_name": "b", "scr": {"version": 1, "components": [)"
           R"({"implementation-class": "Impl", "properties": {"deep": )" +
           value + "}}]}}";
}
constexpr std::size_t kPropertyLevel = 6;
/// How many arrays nested in each other the property's value may be.
constexpr std::size_t kPropertyArrays = BundleManifest::kMaxDepth - kPropertyLevel + 1;

/// The message of the refusal; none when the reader accepted the input.
template <class Read>
std::optional<std::string> refusalOf(Read read) {
    try {
        read();
    } catch (const BundleError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

void expectRefusal(const std::optional<std::string>& refusal, const std::string& file,
                   const std::vector<std::string>& expected) {
    ASSERT_TRUE(refusal) << "accepted";
    EXPECT_EQ(refusal->rfind("bundle " + file + ": ", 0), 0u) << *refusal;
    for (const auto& part : expected)
        EXPECT_NE(refusal->find(part), std::string::npos) << "\"" << part << "\" not in: " << refusal->substr(0, 2000);
}

struct ManifestCase {
    const char* label;
    std::string text;
    std::vector<std::string> expected;  // parts of the message
};

TEST(HostileManifest, IsRefusedWithTheFileAndThePlace) {
    const std::string tooDeep = "nests arrays and objects deeper than 64 levels";
    const std::vector<ManifestCase> cases = {
        // The place is the value that would open the 65th level.
        {"10^5 nested arrays in a property", manifestWithProperty(nested(100000, "[", "", "]")),
         {"manifest.json: key \"scr.components[0].properties.deep" + repeated("[0]", kPropertyArrays) + "\" " +
          tooDeep}},
        {"10^5 nested objects", nested(100000, R"({"a": )", "1", "}"),
         {"manifest.json: key \"" + repeated("a.", 63) + "a\" " + tooDeep}},
        {"10^5 arrays never closed", repeated("[", 100000), {"manifest.json: key \"" + repeated("[0]", 64) + "\""}},
        {"the second element one level too deep",
         manifestWithProperty("[0, " + nested(kPropertyArrays, "[", "", "]") + "]"),
         {"key \"scr.components[0].properties.deep[1]" + repeated("[0]", kPropertyArrays - 1) + "\" " + tooDeep}},
        {"a text longer than a manifest may be",
         manifestWithProperty('"' + std::string(BundleManifest::kMaxSize, 'x') + '"'),
         {"manifest.json holds " + std::to_string(BundleManifest::kMaxSize + manifestWithProperty("\"\"").size()) +
              " bytes; a manifest holds at most 1048576"}},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.label);
        expectRefusal(refusalOf([&] { BundleManifest::parse(hostile.text, kFile); }), kFile, hostile.expected);
    }
}

TEST(HostileManifest, OneStepShortOfTheBoundsIsRead) {
    const std::string deepest = nested(kPropertyArrays, "[", "7", "]");
    const std::string padded = manifestWithProperty("1");
    const std::vector<std::string> texts = {
        manifestWithProperty(deepest),
        padded + std::string(BundleManifest::kMaxSize - padded.size(), ' '),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.substr(0, 200));
        const BundleManifest manifest = BundleManifest::parse(text, kFile);
        ASSERT_EQ(manifest.components.size(), 1u);
        EXPECT_EQ(json::parse(manifest.components[0].properties.at("deep")),
                  json::parse(text)["scr"]["components"][0]["properties"]["deep"]);
    }
}

/// An entry of an archive made for a test; its content lives as long as the case.
struct Entry {
    std::string name;  // a folder ends in "/"
    const std::string* content = nullptr;
};

/// The archive of those entries, written by libzip with the contents deflated.
void writeArchive(const std::string& file, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << "libzip error " << code;
    for (const auto& entry : entries) {
        if (!entry.content) {
            ASSERT_GE(zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << zip_strerror(archive);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, entry.content->data(), entry.content->size(), 0);
        ASSERT_NE(source, nullptr) << zip_strerror(archive);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1), 0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

/// What the runtime reads of a bundle's resources: the archive, then the
/// manifest of its one folder.
void readAsTheRuntimeDoes(const std::string& file) {
    const BundleArchive archive(file);
    for (const auto& folder : archive.topLevelFolders())
        if (const auto* manifest = archive.find(folder + "/manifest.json")) BundleManifest::parse(manifest->data, file);
}

struct ArchiveCase {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> expected;  // parts of the message
};

TEST(HostileArchive, IsRefusedBeforeItIsInflated) {
    // Each entry alone is within the bound of one resource; together they are not.
    const std::string zeros(50u << 20, '\0');
    const std::string spaces = std::string(2u << 20, ' ') + "{}";
    ASSERT_LE(zeros.size(), BundleArchive::kMaxEntrySize);
    const std::vector<ArchiveCase> cases = {
        {"entries that inflate to more than the resources may hold",
         {{"b/"}, {"b/manifest.json", &spaces}, {"b/0.bin", &zeros}, {"b/1.bin", &zeros}, {"b/2.bin", &zeros}},
         {"its resources declare at least " + std::to_string(spaces.size() + 3 * zeros.size()) +
              " bytes in all (counted up to resource b/2.bin); a bundle's resources hold at most 134217728 bytes"}},
        {"a manifest that inflates to more than a manifest may hold", {{"b/"}, {"b/manifest.json", &spaces}},
         {"manifest.json holds " + std::to_string(spaces.size()) + " bytes; a manifest holds at most 1048576"}},
    };
    ScratchFolder scratch;
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.label);
        const std::string file = scratch.path() + "/hostile.zip";
        writeArchive(file, hostile.entries);
        expectRefusal(refusalOf([&] { readAsTheRuntimeDoes(file); }), file, hostile.expected);
    }
}

}  // namespace
