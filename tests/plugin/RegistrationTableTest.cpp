// Every row of the registration table against what ships with it: the
// catalog texts its checks show, its entry in the default configuration and
// its help record. A new check that misses one of them fails here.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks/common/BlockTypes.hpp"
#include "plugin/RegisteredChecks.hpp"
#include "support/HostFixture.hpp"

namespace {

using edittimecheck::CheckBase;
using vkcheck::config::ConfigurationManager;
using vkcheck::config::CONFIGTYPE;

constexpr CONFIGTYPE kType{0};

/// The shipped catalogs and the default configuration, as the runner loads
/// them before it triggers the bundle.
class RegistrationTable : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::loadShippedCatalogs();
        kxhost::clearConfigurations();
        kxhost::loadConfigurationFile(std::string(KX_RESOURCES_DIR) + "/config/default.json");
    }
    void TearDown() override { kxhost::clearConfigurations(); }
};

/// The sub-checks, prepared as the walk prepares them; a check without any
/// judges blocks itself.
std::vector<std::shared_ptr<CheckBase>> preparedSubChecks(CheckBase& check) {
    check.readCustomization(kType);
    std::vector<std::shared_ptr<CheckBase>> leaves = check.getChecks(kType);
    for (const auto& leaf : leaves) leaf->readCustomization(kType);
    return leaves;
}

/// Why the diagnostic of a check without a record is unusable; empty when it
/// has items. A missing catalog text throws on the way.
std::string diagnosticProblem(CheckBase& check) {
    const auto diagnostic = nlohmann::json::parse(kxtest::narrow(check.getDiagnosticJSON(nullptr)));
    return diagnostic.at("items").empty() ? "a diagnostic without items" : "";
}

/// One block of every type code the checks test, and one of a type none tests,
/// each with a name and settings that break the rules, so that records are made.
std::unique_ptr<kxhost::Model> blockOfEveryType() {
    using namespace vkcheck_stelm;
    const nlohmann::json params = {{"Inputs", "/"},           {"DataPortOrder", "Inherited"},
                                   {"DataPortForDefault", "?"}, {"DiagnosticForDefault", "?"},
                                   {"Criteria", "?"}};
    nlohmann::json blocks = nlohmann::json::array();
    for (const std::int32_t code : {kPortInTypeCode, kPortOutTypeCode, kPortTriggerTypeCode, kDataPortTypeCode,
                                    kOperatorTypeCode, kSubsystemTypeCode, kConditionTypeCode, std::int32_t{1}}) {
        blocks.push_back({{"name", "_Block " + std::to_string(code) + "_"}, {"type", "Typed"},
                          {"typeCode", code}, {"params", params}, {"intParams", {{"8", 1}, {"12", 1}}},
                          {"inputPortDataTypes", {0, 1}}, {"attributeCode", 9}});
    }
    return kxtest::model(nlohmann::json{{"name", "m"}, {"blocks", blocks}}.dump());
}

TEST_F(RegistrationTable, EveryRegisteredCheckHasItsCatalogTexts) {
    const auto model = blockOfEveryType();
    std::vector<const VKBlock*> blocks;
    model->forEachBlock([&](const VKBlock& block) { blocks.push_back(&block); });
    ASSERT_EQ(blocks.size(), 8u);

    // Each check's diagnostic, and each block through each leaf: the records
    // are prepared for every block and take their texts from the catalogs.
    std::vector<std::string> problems;
    const auto note = [&problems](const std::string& who, const std::string& problem) {
        if (!problem.empty()) problems.push_back(who + ": " + problem);
    };
    for (const auto& check : kxtest::registeredChecks()) {
        const std::string id = check->getCheckId();
        try {
            note(id, diagnosticProblem(*check));
            const std::vector<std::shared_ptr<CheckBase>> subChecks = preparedSubChecks(*check);
            std::vector<CheckBase*> leaves;
            for (const auto& leaf : subChecks) {
                note(id + " " + leaf->subCheckId, diagnosticProblem(*leaf));
                leaves.push_back(leaf.get());
            }
            if (leaves.empty()) leaves.push_back(check.get());
            for (CheckBase* leaf : leaves) {
                for (const VKBlock* block : blocks) {
                    for (const auto& record : kxtest::runCheck(*leaf, block).records) {
                        const bool complete = !record->description().empty() && !record->statusText().empty() &&
                                              !record->recAction().empty();
                        note(id + " " + record->resultId() + " on " + block->fullPath(),
                             complete ? "" : "a record with an empty text");
                    }
                }
            }
        } catch (const std::exception& error) {
            note(id, error.what());
        }
    }
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

TEST_F(RegistrationTable, EveryRegisteredCheckHasItsDefaultConfigurationEntryAndNoEntryIsLeftOver) {
    const std::vector<std::string> registered = kxtest::registeredCheckIds();
    const std::vector<std::string> configured =
        ConfigurationManager::getInstance(false).getConfiguration(kType)->checkIds();
    EXPECT_EQ(std::set<std::string>(configured.begin(), configured.end()),
              std::set<std::string>(registered.begin(), registered.end()));
}

TEST_F(RegistrationTable, EveryRegisteredCheckHasAHelpTitleOfItsOwn) {
    std::set<std::string> titles;
    for (const auto& check : kxtest::registeredChecks()) {
        const edittimecheck::CheckHelpPtr help = check->getHelp(nullptr);
        ASSERT_NE(help, nullptr) << check->getCheckId();
        EXPECT_EQ(help->getScopeId(), "pv.kx.orvik") << check->getCheckId();
        EXPECT_FALSE(help->getTitleId().empty()) << check->getCheckId();
        EXPECT_TRUE(titles.insert(help->getTitleId()).second)
            << check->getCheckId() << " shares the help title " << help->getTitleId();
    }
    EXPECT_EQ(titles.size(), kRegistrationTableSize);
}

}  // namespace
