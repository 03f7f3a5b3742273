/*
 * Reads the resource archive back out of the built plug-in library and compares it with what the
 * bundle should carry. BundleArchive opens the library file itself; the tests then look at its
 * entries by position, at the manifest as parsed JSON, and at the identity that BundleManifest
 * draws from the same text. Each test opens its own archive, so none depends on another.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "support/PluginLibrary.hpp"

namespace {

using kxframework::BundleArchive;
using kxframework::ResourceEntry;

// Prefix of the other entry names; the slash at the end belongs to the folder entry's own name.
const char* const kFolder = "com_morvane_vkcheck_edittime_orvik/";

// The bundle's own keys are flat top-level keys with a dot in their names;
// only "kx" and "scr" nest.
const nlohmann::json kExpectedManifest = R"({
  "bundle.activator": false,
  "bundle.description": "vkcheck_edittime_orvik Registration bundle",
  "bundle.symbolic_name": "com_morvane_vkcheck_edittime_orvik",
  "bundle.vendor": "Morvane",
  "bundle.version": "1.0",
  "kx": {
    "clientdir": "toolbox/vkcheck/styleguide/vkcheck_edittime_orvik",
    "component": { "name": "vkcheck_edittime_orvik" },
    "installpath": "bin/win64/tessel_plugins/vkcheck_edittime_orvik/libkxvkcheck_edittime_orvik.dll",
    "module": { "name": "libkxvkcheck_edittime_orvik" }
  },
  "scr": {
    "version": 1,
    "components": [ {
      "implementation-class": "vkcheck_edittime_orvik_impl",
      "properties": { "trigger": "vkcheck_edittime_orvik" },
      "service": { "interfaces": [ "DA::OnDemandService" ] }
    } ]
  }
})"_json;

TEST(PluginManifest, ArchiveHoldsTheBundleFolderTheDeflatedManifestAndTheRules) {
    BundleArchive archive(kxtest::kPluginFile);
    // Fatal on a mismatch, because the indexing below needs three entries. Their order is checked
    // as well.
    ASSERT_EQ(archive.entries().size(), 3u);
    EXPECT_EQ(archive.entries()[0].name, kFolder);
    EXPECT_TRUE(archive.entries()[0].isFolder);
    EXPECT_EQ(archive.entries()[1].name, std::string(kFolder) + "manifest.json");
    EXPECT_EQ(archive.entries()[1].compression, ResourceEntry::Compression::Deflated);
    EXPECT_EQ(archive.entries()[2].name, std::string(kFolder) + "rules.json");
    EXPECT_EQ(archive.entries()[2].compression, ResourceEntry::Compression::Deflated);
}

TEST(PluginManifest, ManifestReadBackFromTheLibraryIsTheDeclaredOne) {
    BundleArchive archive(kxtest::kPluginFile);
    const ResourceEntry* manifest = archive.find(std::string(kFolder) + "manifest.json");
    ASSERT_NE(manifest, nullptr);
    // Compared as JSON values, so key order and white space don't matter, while array order does.
    // On failure diff prints the patch that would turn the actual manifest into the expected one.
    const auto actual = nlohmann::json::parse(manifest->data);
    EXPECT_EQ(actual, kExpectedManifest) << "differences: " << nlohmann::json::diff(actual, kExpectedManifest).dump();
}

TEST(PluginManifest, TheFrameworkReadsTheBundleIdentityFromTheManifest) {
    BundleArchive archive(kxtest::kPluginFile);
    const ResourceEntry* entry = archive.find(std::string(kFolder) + "manifest.json");
    ASSERT_NE(entry, nullptr);
    const auto manifest = kxframework::BundleManifest::parse(entry->data, kxtest::kPluginFile);
    EXPECT_EQ(manifest.symbolicName, "com_morvane_vkcheck_edittime_orvik");
    // The manifest says "1.0"; the missing third number reads as 0.
    EXPECT_EQ(manifest.version.toString(), "1.0.0");
    EXPECT_EQ(manifest.vendor, "Morvane");
    EXPECT_EQ(manifest.description, "vkcheck_edittime_orvik Registration bundle");
    EXPECT_FALSE(manifest.activator);
}

}  // namespace
