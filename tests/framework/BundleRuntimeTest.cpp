/*
 * Installs test libraries through BundleRuntime and checks the whole life of a bundle: reading the
 * resources appended to the library, starting its component, offering the service, and stopping
 * and unloading it again. A probe component reports its lifecycle into a log that the test owns,
 * and the dynamic loader is asked whether the library is still in the process. Bundles that cannot
 * be installed must end in a BundleError and leave neither an entry in the runtime nor a loaded
 * library.
 */
#include "kxframework/BundleRuntime.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "ScratchFolder.hpp"
#include "bundles/Probe.hpp"

namespace {

using kxframework::BundleArchive;
using kxframework::BundleError;
using kxframework::BundleRuntime;
using kxframework::ResourceEntry;
using kxtest::ScratchFolder;

std::string bundlePath(const std::string& name) {
    return std::string(KXTEST_BUNDLE_DIR) + "/" + name + KXTEST_MODULE_SUFFIX;
}

/// Whether the library is still loaded in the process.
bool isLoaded(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so the question does not
    // load it. A successful answer still adds a reference, which is given back at once; otherwise
    // the check itself would keep the library in the process.
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

TEST(BundleRuntime, InstallStartsTheComponentAndOffersItsService) {
    BundleRuntime runtime;
    auto& bundle = runtime.install(bundlePath("kxtest_probe"));
    EXPECT_EQ(bundle.symbolicName(), "kxtest_probe");
    EXPECT_EQ(bundle.location(), bundlePath("kxtest_probe"));
    EXPECT_EQ(bundle.manifest().version.toString(), "2.1.0");
    EXPECT_EQ(bundle.manifest().vendor, "Test vendor");
    ASSERT_EQ(bundle.manifest().components.size(), 1u);
    EXPECT_EQ(bundle.manifest().components[0].name, "kxtest_ProbeImpl");
    EXPECT_EQ(bundle.manifest().components[0].interfaces, std::vector<std::string>{"kxtest::Probe"});
    EXPECT_EQ(bundle.resources().topLevelFolders(), std::vector<std::string>{"kxtest_probe"});

    auto probe = bundle.getService<kxtest::Probe>();
    ASSERT_NE(probe, nullptr);
    EXPECT_TRUE(probe->hasBundleContext());
    EXPECT_EQ(probe->property("greeting"), "hello");
    EXPECT_EQ(probe->property("answer"), "42");  // non-text properties arrive as JSON text
    // An interface that the bundle does not offer gives null instead of an exception.
    EXPECT_EQ(bundle.getService("kxtest::Absent"), nullptr);
}

TEST(BundleRuntime, UninstallStopsTheComponentAndClosesTheLibrary) {
    std::vector<std::string> log;
    const std::string path = bundlePath("kxtest_probe");
    {
        BundleRuntime runtime;
        auto& bundle = runtime.install(path);
        // The service pointer is a temporary that ends with this statement, so the test holds no
        // share in the component when it is uninstalled. The log has to outlive the component,
        // whose destruction still adds an entry.
        bundle.getService<kxtest::Probe>()->attachLog(&log);
        EXPECT_TRUE(isLoaded(path));
        runtime.uninstall(bundle);
        EXPECT_TRUE(runtime.bundles().empty());
    }
    // The log is attached after construction and activation, yet both are expected in it, so
    // attachLog has to hand over the earlier events as well.
    EXPECT_EQ(log, (std::vector<std::string>{"constructed", "Activate", "Deactivate", "destroyed"}));
    EXPECT_FALSE(isLoaded(path));
}

TEST(BundleRuntime, DestroyingTheRuntimeUninstallsItsBundles) {
    std::vector<std::string> log;
    {
        // Leaving this block destroys the runtime without a call to uninstall; the log lives
        // outside it to catch the last entry.
        BundleRuntime runtime;
        runtime.install(bundlePath("kxtest_probe")).getService<kxtest::Probe>()->attachLog(&log);
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "destroyed");
}

TEST(BundleRuntime, ABundleIsInstalledOnlyOnce) {
    BundleRuntime runtime;
    runtime.install(bundlePath("kxtest_probe"));
    try {
        runtime.install(bundlePath("kxtest_probe"));
        FAIL() << "a second install of the same bundle was accepted";
    } catch (const BundleError& error) {
        EXPECT_NE(std::string(error.what()).find("already installed"), std::string::npos) << error.what();
    }
    // The refused install must leave the first bundle in place.
    EXPECT_EQ(runtime.bundles().size(), 1u);
}

TEST(BundleArchive, ReadsTheResourcesAppendedToTheLibrary) {
    BundleArchive archive(bundlePath("kxtest_probe"));
    ASSERT_EQ(archive.entries().size(), 2u);
    EXPECT_EQ(archive.entries()[0].name, "kxtest_probe/");
    EXPECT_TRUE(archive.entries()[0].isFolder);
    EXPECT_EQ(archive.entries()[1].name, "kxtest_probe/manifest.json");
    // The compression tells how the entry was stored, while data already holds the inflated text,
    // so it can be searched directly.
    EXPECT_EQ(archive.entries()[1].compression, ResourceEntry::Compression::Deflated);
    EXPECT_NE(archive.entries()[1].data.find("\"kxtest::ProbeImpl\""), std::string::npos);
    EXPECT_EQ(archive.topLevelFolders(), std::vector<std::string>{"kxtest_probe"});
    EXPECT_EQ(archive.find("kxtest_probe/absent.json"), nullptr);
}

// Every way a bundle file can be unfit: each is a BundleError that names the
// file and says what is wrong, and nothing of the bundle stays loaded.
struct FailureCase {
    const char* label;
    std::string file;
    std::vector<std::string> expected;  // parts of the message
};

TEST(BundleRuntime, FailuresNameTheBundleFileAndTheProblem) {
    ScratchFolder scratch;
    const std::vector<FailureCase> cases = {
        {"missing file", scratch.path() + "/absent.so", {"no such file"}},
        {"folder", scratch.path(), {"is a folder"}},
        {"text file", scratch.file("notes.txt", "just some text\n"), {"is not a shared library"}},
        {"library without resources", bundlePath("kxtest_no_resources"), {"holds no resource archive"}},
        {"offsets not adjusted", bundlePath("kxtest_unadjusted"), {"offsets are not adjusted", "zip -A"}},
        {"manifest without scr", bundlePath("kxtest_no_scr"), {"manifest.json: key \"scr\" is missing"}},
        {"malformed manifest", bundlePath("kxtest_malformed"), {"manifest.json is not valid JSON", "line 3"}},
        {"member of the wrong type", bundlePath("kxtest_wrong_type"),
         {"manifest.json: key \"scr.components[0].implementation-class\" must be a string"}},
        {"folder differs from the symbolic name", bundlePath("kxtest_wrong_folder"),
         {"key \"[\"bundle.symbolic_name\"]\" is \"kxtest_wrong_folder\"", "folder is \"kxtest_elsewhere\"", "must be equal"}},
        {"missing entry point", bundlePath("kxtest_missing_entry"),
         {"component \"absent_component\"", "NewInstance_absent_component"}},
        {"interface not provided", bundlePath("kxtest_missing_interface"),
         {"declares the interface kxtest::Absent", "provides: kxtest::Probe"}},
        {"activation throws", bundlePath("kxtest_activate_throws"),
         {"component \"kxtest_ProbeImpl\"", "Activate failed", "activation refused"}},
    };

    for (const auto& failure : cases) {
        SCOPED_TRACE(failure.label);
        BundleRuntime runtime;
        try {
            runtime.install(failure.file);
            ADD_FAILURE() << "installed without complaint";
        } catch (const BundleError& error) {
            const std::string message = error.what();
            // The message must start with the path just as it was passed to install.
            EXPECT_EQ(message.rfind("bundle " + failure.file + ": ", 0), 0u) << message;
            EXPECT_EQ(error.bundleFile(), failure.file);
            for (const auto& part : failure.expected)
                EXPECT_NE(message.find(part), std::string::npos) << "\"" << part << "\" not in: " << message;
        }
        // Checked while the runtime is still alive, so install itself has to clean up, not the
        // destructor. When activation throws, the library has been loaded and its component
        // created by then, and both have to be undone.
        EXPECT_TRUE(runtime.bundles().empty());
        EXPECT_FALSE(isLoaded(failure.file));
    }
}

}  // namespace
