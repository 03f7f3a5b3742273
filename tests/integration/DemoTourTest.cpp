// The shipped pieces together: the built bundle, the shipped catalogs and
// configurations, and the demo tour model that shows every rule.

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DA/OnDemandService.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Model.hpp"
#include "support/HostFixture.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"
#include "kxhost/Managers.hpp"
#include "support/Demo.hpp"

namespace {

using edittimecheck::CheckManager;

const std::string kResources = KX_RESOURCES_DIR;
const std::string kDemo = KXTEST_DEMO_DIR;

// Every result ID the checks can report: one per rule key, jc_0141's two findings.
const std::set<std::string> kEveryResultId = [] {
    std::set<std::string> ids{"jc_0243", "jc_0244", "jc_0247", "jc_0081", "db_0142", "hd_0001",
                              "jc_0141_a", "jc_0141_b", "jc_0610_a", "jc_0610_b",
                              "jc_0630_a", "jc_0630_b", "jc_0630_c"};
    for (const char* guideline : {"jc_0201", "jc_0211", "jc_0231"}) {
        for (char letter = 'a'; letter <= 'f'; ++letter) ids.insert(std::string(guideline) + "_" + letter);
    }
    return ids;
}();

/// Whether a text still holds a placeholder such as "{0}" that no argument filled.
bool hasPlaceholder(const std::u16string& text) {
    static const std::regex placeholder(R"(\{[0-9]+\})");
    return std::regex_search(fl::i18n::to_string(text), placeholder);
}

class DemoTour : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::loadShippedCatalogs();
        kxhost::setInstallationRoot(kResources + "/root");
        kxhost::clearRegistrations();
    }

    void TearDown() override {
        // Objects made by the bundle go before the bundle does.
        session_.reset();
        kxhost::clearRegistrations();
        kxhost::clearConfigurations();
        kxhost::setInstallationRoot("");
    }

    const kxhost::CheckSession& start(const std::string& configurationFile) {
        kxhost::clearConfigurations();
        kxhost::loadConfigurationFile(configurationFile);
        bundle_ = &runtime_.install(KXTEST_PLUGIN);
        bundle_->getService<DA::OnDemandService>()->runOnDemand();
        session_ = std::make_unique<kxhost::CheckSession>(CheckManager::getInstance().registrations(),
                                                          vkcheck::config::CONFIGTYPE{0});
        EXPECT_TRUE(session_->setupErrors().empty());
        return *session_;
    }

    kxframework::BundleRuntime runtime_;
    kxframework::Bundle* bundle_ = nullptr;
    std::unique_ptr<kxhost::CheckSession> session_;
};

// How often the demo tour shows each rule: once, except where the tour shows
// a rule on two blocks (a trailing underscore on a plain and on a bus
// subsystem, a double underscore on a port and on a port inside a chart, two
// ports with their port parameter set, a listed block in and out of the
// legacy subsystem).
const std::map<std::string, int> kDemoCounts = [] {
    std::map<std::string, int> counts;
    for (const std::string& id : kEveryResultId) counts[id] = 1;
    for (const char* twice : {"jc_0201_d", "jc_0211_e", "jc_0081", "hd_0001"}) counts[twice] = 2;
    return counts;
}();

TEST_F(DemoTour, ShowsEveryRuleWithoutAnErrorEntry) {
    const kxhost::CheckSession& session = start(kDemo + "/config.json");
    const auto model = kxhost::loadModelFile(kDemo + "/model.json");
    const kxhost::WalkResult result = session.walk(*model);

    EXPECT_TRUE(result.errors.empty()) << result.errors.front().message;
    std::set<std::string> reported;
    for (const kxhost::Violation& violation : result.violations) reported.insert(violation.result->resultId());
    EXPECT_EQ(reported, kEveryResultId);
}

TEST_F(DemoTour, ShowsEachRuleAsOftenAsTheTourMeansTo) {
    const kxhost::CheckSession& session = start(kDemo + "/config.json");
    const auto model = kxhost::loadModelFile(kDemo + "/model.json");
    const kxhost::WalkResult result = session.walk(*model);

    std::map<std::string, int> counts;
    for (const kxhost::Violation& violation : result.violations) ++counts[violation.result->resultId()];
    EXPECT_EQ(counts, kDemoCounts);
    EXPECT_EQ(result.violations.size(), kxtest::kDemoViolations);
}

TEST_F(DemoTour, CleanBlocksPassAndExcludedBlocksAreLeftAlone) {
    const kxhost::CheckSession& session = start(kDemo + "/config.json");
    const auto model = kxhost::loadModelFile(kDemo + "/model.json");
    const kxhost::WalkResult result = session.walk(*model);

    std::multimap<std::string, std::string> byBlock;  // path → result ID
    for (const kxhost::Violation& violation : result.violations) {
        ASSERT_NE(violation.block, nullptr);
        byBlock.emplace(violation.block->fullPath(), violation.result->resultId());
    }
    for (const char* clean : {"demo/Controller", "demo/Controller/in_speed", "demo/Controller/clean_trigger",
                              "demo/Controller/Pick", "demo/Controller/Mul", "demo/Controller/Select",
                              "demo/Controller/Gain", "demo/Controller/Gain1", "demo/StateChart/x__y"}) {
        EXPECT_EQ(byBlock.count(clean), 0u) << clean << " is clean";
    }
    // The demo configuration takes the legacy subsystem out of the block naming rules only.
    EXPECT_EQ(byBlock.count("demo/Legacy/bad__name"), 0u);
    EXPECT_EQ(byBlock.count("demo/Legacy/jump_back"), 1u);
}

TEST_F(DemoTour, EveryViolationCarriesItsTextsDiagnosticAndHelp) {
    const kxhost::CheckSession& session = start(kDemo + "/config.json");
    const auto model = kxhost::loadModelFile(kDemo + "/model.json");
    const kxhost::WalkResult result = session.walk(*model);

    ASSERT_FALSE(result.violations.empty());
    for (const kxhost::Violation& violation : result.violations) {
        const std::string& id = violation.result->resultId();
        EXPECT_FALSE(violation.result->description().empty()) << id;
        EXPECT_FALSE(violation.result->statusText().empty()) << id;
        EXPECT_FALSE(violation.result->recAction().empty()) << id;
        for (const std::u16string* text :
             {&violation.result->description(), &violation.result->statusText(), &violation.result->recAction()}) {
            EXPECT_FALSE(hasPlaceholder(*text)) << id << ": " << fl::i18n::to_string(*text);
        }
        const auto diagnostic = nlohmann::json::parse(fl::i18n::to_string(violation.diagnosticJSON));
        ASSERT_FALSE(diagnostic["items"].empty()) << id;
        if (id != "db_0142") {
            EXPECT_FALSE(diagnostic["items"].back()["causes"].empty()) << id;
        }
        ASSERT_TRUE(violation.help) << id;
        EXPECT_EQ(violation.help->getScopeId(), "pv.kx.orvik");
    }
}

TEST_F(DemoTour, EveryRegisteredCheckAnswersItsDiagnosticAndHelp) {
    start(kDemo + "/config.json");
    // Parents report nothing themselves, so the walk never asks for their
    // title diagnostics: ask every registered check here.
    for (const auto& registration : CheckManager::getInstance().registrations()) {
        const std::string& id = registration.check->getCheckId();
        const auto diagnostic =
            nlohmann::json::parse(fl::i18n::to_string(registration.check->getDiagnosticJSON(nullptr)));
        EXPECT_FALSE(diagnostic["items"].empty()) << id;
        EXPECT_TRUE(registration.check->getHelp(nullptr)) << id;
    }
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Pravix:engine:Allowed", {}, true), u"Allowed");
}

TEST_F(DemoTour, DefaultConfigurationSwitchesEveryRuleOn) {
    const kxhost::CheckSession& session = start(kResources + "/config/default.json");
    std::set<std::string> leaves;
    for (const kxhost::LeafCheck& leaf : session.leaves()) {
        leaves.insert(leaf.check->subCheckId.empty() ? leaf.check->getCheckId() : leaf.check->subCheckId);
    }
    std::set<std::string> expected;
    for (const std::string& id : kEveryResultId) {
        if (id.size() == 9) expected.insert(id);  // rule keys; registered checks below
    }
    expected.erase("jc_0141_a");
    expected.erase("jc_0141_b");
    for (const char* id : {"morvane.orvik.jc_0243", "morvane.orvik.jc_0244", "morvane.orvik.jc_0247",
                           "morvane.plenar.jc_0081", "morvane.plenar.db_0142", "morvane.plenar.hd_0001",
                           "morvane.plenar.jc_0141"}) {
        expected.insert(id);
    }
    EXPECT_EQ(leaves, expected);
}

}  // namespace
