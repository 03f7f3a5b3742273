// Every file of fixtures/regressions/<loader>/ is an input of a kind that once
// crashed a loader, and every loader has at least one. Fed to the loader, it
// must be refused with the loader's own error, naming the source; any other
// exception fails the test, a crash ends it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleError.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"
#include "kxhost/Managers.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

/// The message of a refusal with Error; none when the input was accepted.
using Outcome = std::optional<std::string>;

// Runs the load and turns an Error, or a type derived from it, into its message; a normal return
// gives nullopt. Exceptions of other types pass through to GoogleTest, which reports them as a
// failure of the running test.
template <class Error>
Outcome refusalOf(const std::function<void()>& load) {
    try {
        load();
    } catch (const Error& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

// Binary mode hands the loader the bytes as they are stored, without newline translation. A file
// that can't be opened gives an empty text here, not an error.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Ties a fixture folder name to the call that feeds one of its files to the loader. A new loader
// needs a row in loaders() and a folder of the same name with at least one file.
struct Loader {
    const char* folder;
    std::function<Outcome(const fs::path& file)> load;
};

// Each Input points at an element of this table, so it has to be one static vector that neither
// moves nor grows after it is built.
const std::vector<Loader>& loaders() {
    static const std::vector<Loader> table = {
        {"model",
         [](const fs::path& file) {
             return refusalOf<kxhost::HostError>([&] { kxhost::parseModel(contentOf(file), file.string()); });
         }},
        {"config",
         [](const fs::path& file) {
             // The outcome is stored first so that the shared configurations can be cleared on
             // both paths, refused or accepted; otherwise one case could leave settings behind for
             // the next.
             const Outcome outcome = refusalOf<kxhost::HostError>(
                 [&] { kxhost::parseConfiguration(contentOf(file), file.string()); });
             kxhost::clearConfigurations();
             return outcome;
         }},
        {"catalog",
         [](const fs::path& file) {
             auto& store = kxhost::CatalogStore::instance();
             const Outcome outcome = refusalOf<kxhost::HostError>(
                 [&] { store.parseCatalog(contentOf(file), file.string(), "en", "Regression", "r"); });
             // The catalog store is a single shared instance, so it is emptied after each input,
             // after the outcome has been saved.
             store.clear();
             return outcome;
         }},
        {"manifest",
         [](const fs::path& file) {
             return refusalOf<kxframework::BundleError>(
                 [&] { kxframework::BundleManifest::parse(contentOf(file), file.string()); });
         }},
        {"archive",
         [](const fs::path& file) {
             // Unlike the other loaders, this one gets the path and not the content. The archive
             // is a temporary, gone again as soon as its constructor returns.
             return refusalOf<kxframework::BundleError>([&] { kxframework::BundleArchive{file.string()}; });
         }},
    };
    return table;
}

struct Input {
    const Loader* loader;
    fs::path file;
};

// GoogleTest finds this overload by argument lookup and uses it to show the parameter in its
// output, as folder and file name instead of raw bytes.
void PrintTo(const Input& input, std::ostream* out) { *out << input.loader->folder << '/' << input.file.filename(); }

fs::path folderOf(const Loader& loader) { return fs::path(KX_FIXTURES_DIR) / "regressions" / loader.folder; }

/// The cases are listed before any test runs; a missing folder gives no
/// case here and fails EveryLoaderHasItsFixtures instead.
std::vector<Input> inputs() {
    std::vector<Input> result;
    for (const auto& loader : loaders()) {
        const fs::path folder = folderOf(loader);
        if (!fs::is_directory(folder)) continue;
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
        // Directory iteration has no specified order; sorting keeps the cases in the same order on
        // every run and machine.
        std::sort(files.begin(), files.end());
        for (auto& file : files) result.push_back({&loader, std::move(file)});
    }
    return result;
}

TEST(LoaderRegressionFixtures, EveryLoaderHasItsFixtures) {
    for (const auto& loader : loaders()) {
        const fs::path folder = folderOf(loader);
        // A fatal assertion, because the directory iterator below throws on a missing folder. An
        // empty folder only fails the expectation, and the loop goes on to the next loader.
        ASSERT_TRUE(fs::is_directory(folder)) << folder << " is missing";
        const auto files = std::count_if(fs::directory_iterator(folder), fs::directory_iterator(),
                                         [](const fs::directory_entry& entry) { return entry.is_regular_file(); });
        EXPECT_GT(files, 0) << folder << " holds no fixture";
    }
}

class LoaderRegression : public ::testing::TestWithParam<Input> {};

TEST_P(LoaderRegression, IsRefusedWithTheLoadersErrorNamingTheSource) {
    const Input& input = GetParam();
    const Outcome refusal = input.loader->load(input.file);
    // Stops here when the loader accepted the input, since the next line reads the message out of
    // the optional.
    ASSERT_TRUE(refusal.has_value()) << "accepted";
    EXPECT_THAT(*refusal, ::testing::HasSubstr(input.file.string()));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoaderRegression, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<Input>& info) {
                             // GoogleTest allows only letters, digits and underscores in a case
                             // name, so a config file bad-key.json becomes config_bad_key. Names
                             // must also be unique within the suite: the extension is dropped, so
                             // a.json and a.txt in one folder would collide, as would a-b.json and
                             // a_b.json.
                             std::string name = std::string(info.param.loader->folder) + "_" +
                                                info.param.file.stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

}  // namespace
