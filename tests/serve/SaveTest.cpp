// model/save: the targets it refuses and what it keeps, and the files of the
// other open models it never writes over.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ServeSupport.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/ModelWriter.hpp"
#include "support/SaveTargets.hpp"
#include "support/ScratchFolder.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using kxtest::Json;

/// A server with the demo model open as m1, and an empty folder for its saves.
class Save : public ::testing::Test {
protected:
    void SetUp() override { client_.result("initialize"); }

    /// Opens a copy of the demo model saved as `name` in the folder; answers its model ID.
    std::string open(const std::string& name) {
        fs::copy_file(KXTEST_DEMO_MODEL, folder_ / name);
        return client_.result("model/open", {{"file", (folder_ / name).string()}, {"findings", false}})["model"];
    }

    kxtest::SaveOutcome save(const std::string& model, const std::string& file) {
        const Json answer = client_.request("model/save", {{"model", model}, {"file", file}});
        if (answer.contains("error")) {
            EXPECT_EQ(answer["error"]["code"], -32803) << answer.dump();
            return {false, answer["error"]["message"]};
        }
        return {true, answer.dump()};
    }

    /// Whether a file holds the demo model as the model editor writes it.
    bool holdsDemo(const std::string& text) {
        return text == kxhost::modelToJson(client_.server().workspace("m1")->model());
    }

    kxtest::ServeClient client_;
    kxtest::ScratchFolder scratch_{"kx-save", "", fs::temp_directory_path()};
    const fs::path& folder_ = scratch_.path();
};

class SaveTargets : public Save, public ::testing::WithParamInterface<kxtest::SaveTarget> {};

TEST_P(SaveTargets, ModelFile) {
    client_.result("model/open", {{"file", KXTEST_DEMO_MODEL}, {"findings", false}});
    kxtest::expectSaveTarget(
        GetParam(), folder_, "model.json", [&](const std::string& file) { return save("m1", file); },
        [&](const std::string& text) { return holdsDemo(text); });
}

INSTANTIATE_TEST_SUITE_P(Targets, SaveTargets, ::testing::ValuesIn(kxtest::saveTargets()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Save, AModelIsNeverSavedOverTheFileAnotherOpenModelWasReadFrom) {
    const std::string a = open("a.json");
    const std::string b = open("b.json");
    // Saved back to its own file: the file is a new one, still that model's.
    ASSERT_TRUE(save(a, (folder_ / "a.json").string()).saved);
    fs::create_hard_link(folder_ / "a.json", folder_ / "a-link.json");
    const std::string saved = kxtest::slurp(folder_ / "a.json");
    struct Case {
        const char* label;
        std::string file;
        bool saved;
    };
    const std::vector<Case> cases = {
        {"the other's file", "a.json", false},
        {"the other's file by a hard link", "a-link.json", false},
        {"the other's file by a ./ path", "./a.json", false},
        {"its own file", "b.json", true},
        {"a new file", "c.json", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const fs::path file = folder_ / test.file;
        const kxtest::SaveOutcome outcome = save(b, file.string());
        EXPECT_EQ(outcome.saved, test.saved) << outcome.message;
        if (!test.saved) {
            EXPECT_TRUE(kxtest::contains(outcome.message, file.string()) &&
                        kxtest::contains(outcome.message, "model " + a))
                << outcome.message;
        }
        EXPECT_EQ(kxtest::slurp(folder_ / "a.json"), saved);
    }
    // Once closed, its file is no open model's any more.
    client_.result("model/close", {{"model", a}});
    EXPECT_TRUE(save(b, (folder_ / "a.json").string()).saved);
}

}  // namespace
