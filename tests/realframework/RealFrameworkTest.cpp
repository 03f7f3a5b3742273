// The plug-in bundle in a real CppMicroServices framework with Declarative
// Services: installed, started and triggered as the host does it, and its
// checks walked over the demo model. The report must equal what vkcheck, which
// loads the same bundle through the project's own framework layer, writes.
//
// The bundle under test is named by KXTEST_BUNDLE: the one this build makes,
// or one built against the project's own framework headers.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cppmicroservices/Bundle.h>
#include <cppmicroservices/BundleContext.h>
#include <cppmicroservices/Framework.h>
#include <cppmicroservices/FrameworkEvent.h>
#include <cppmicroservices/FrameworkFactory.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DA/OnDemandService.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Managers.hpp"
#include "kxhost/Model.hpp"
#include "plugin/RegisteredChecks.hpp"
#include "support/RunProcess.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

using nlohmann::json;

const std::string kSymbolicName = "com_morvane_vkcheck_edittime_orvik";
const std::string kDemoModel = KXTEST_SOURCE_DIR "/examples/demo/model.json";
const std::string kDemoConfig = KXTEST_SOURCE_DIR "/examples/demo/config.json";
const std::string kRoot = KX_RESOURCES_DIR "/root";
const std::string kCatalogs = KX_RESOURCES_DIR "/catalogs";

std::string bundleUnderTest() {
    const char* file = std::getenv("KXTEST_BUNDLE");
    return file ? file : "";
}

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

/// One violation as vkcheck's JSON report writes it.
/// Where the block's name stands in its file, as the JSON report gives it.
json locationJson(const VKBlock* block) {
    const auto location = block ? kxhost::locationOf(*block) : std::nullopt;
    if (!location) return nullptr;
    return json{{"line", location->line}, {"column", location->column}, {"endLine", location->endLine},
                {"endColumn", location->endColumn}};
}

json violationJson(const kxhost::Violation& violation) {
    const auto& result = *violation.result;
    json diagnostic = nullptr;
    if (!violation.diagnosticJSON.empty()) {
        const std::string text = narrow(violation.diagnosticJSON);
        diagnostic = json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (diagnostic.is_discarded()) diagnostic = text;
    }
    return json{{"checkId", result.checkId()},
                {"resultId", result.resultId()},
                {"checkAlgoId", narrow(result.checkAlgoId())},
                {"block", violation.block ? json(violation.block->fullPath()) : json(nullptr)},
                {"handle", result.handle()},
                {"status", result.checkStatus()},
                {"checkType", violation.checkType},
                {"description", narrow(result.description())},
                {"statusText", narrow(result.statusText())},
                {"recommendedAction", narrow(result.recAction())},
                {"location", locationJson(violation.block)},
                {"diagnostic", diagnostic},
                {"help", violation.help ? json{{"scope", violation.help->getScopeId()},
                                               {"title", violation.help->getTitleId()}}
                                        : json(nullptr)}};
}

/// A framework with Declarative Services and the bundle under test, started
/// once for the whole program, with the host's data loaded first as the
/// runner loads it (check constructors read the configuration).
class RealFramework : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kxhost::CatalogStore::instance().loadDirectory(kCatalogs);
        fl::i18n::KxLocale::setGlobal("en");
        kxhost::loadConfigurationFile(kDemoConfig);
        kxhost::setInstallationRoot(kRoot);

        framework_.emplace(cppmicroservices::FrameworkFactory().NewFramework());
        framework_->Start();
        auto context = framework_->GetBundleContext();
        for (const std::string& file : {std::string(KXTEST_DS_BUNDLE), bundleUnderTest()}) {
            try {
                for (auto& bundle : context.InstallBundles(file)) {
                    bundle.Start();
                    if (bundle.GetSymbolicName() == kSymbolicName) bundle_ = bundle;
                }
            } catch (const std::exception& error) {  // the framework's refusal, kept for every test to show
                setupError_ += file + ": " + error.what() + "\n";
            }
        }
    }

    static void TearDownTestSuite() {
        // The checks' code lives in the bundle: release them before it goes.
        kxhost::clearRegistrations();
        bundle_ = {};
        if (framework_) {
            framework_->Stop();
            framework_->WaitForStop(std::chrono::seconds(30));
            framework_.reset();
        }
    }

    void SetUp() override {
        ASSERT_FALSE(bundleUnderTest().empty()) << "KXTEST_BUNDLE names no bundle file";
        ASSERT_TRUE(setupError_.empty()) << setupError_;
        ASSERT_TRUE(bundle_) << "the framework installed no bundle " << kSymbolicName << " from "
                             << bundleUnderTest();
        kxhost::clearRegistrations();
    }

    void TearDown() override { kxhost::clearRegistrations(); }

    static cppmicroservices::ServiceReference<DA::OnDemandService> serviceReference() {
        return framework_->GetBundleContext().GetServiceReference<DA::OnDemandService>();
    }

    /// Gets the service from the framework and triggers it.
    static void trigger() {
        auto reference = serviceReference();
        ASSERT_TRUE(reference) << "no DA::OnDemandService is registered";
        auto service = framework_->GetBundleContext().GetService(reference);
        ASSERT_NE(service, nullptr);
        service->runOnDemand();
    }

    static std::optional<cppmicroservices::Framework> framework_;
    static cppmicroservices::Bundle bundle_;
    static std::string setupError_;
};

std::optional<cppmicroservices::Framework> RealFramework::framework_;
cppmicroservices::Bundle RealFramework::bundle_;
std::string RealFramework::setupError_;

TEST_F(RealFramework, AcceptsTheBundleWithItsManifestIdentity) {
    EXPECT_EQ(bundle_.GetState(), cppmicroservices::Bundle::STATE_ACTIVE);
    EXPECT_EQ(bundle_.GetSymbolicName(), kSymbolicName);
    EXPECT_EQ(bundle_.GetVersion().ToString(), "1.0.0");
    EXPECT_EQ(bundle_.GetLocation(), bundleUnderTest());
    const auto& headers = bundle_.GetHeaders();
    EXPECT_EQ(headers.at("bundle.vendor").ToString(), "Morvane");
    EXPECT_EQ(headers.at("bundle.description").ToString(), "vkcheck_edittime_orvik Registration bundle");
}

TEST_F(RealFramework, DeclarativeServicesRegistersTheOnDemandService) {
    auto reference = serviceReference();
    ASSERT_TRUE(reference) << "no DA::OnDemandService is registered";
    EXPECT_EQ(reference.GetBundle(), bundle_);
    EXPECT_EQ(reference.GetProperty("component.name").ToString(), "vkcheck_edittime_orvik_impl");
    EXPECT_EQ(reference.GetProperty("trigger").ToString(), "vkcheck_edittime_orvik");
}

TEST_F(RealFramework, TriggeringRegistersTheTwelveChecksInOrder) {
    trigger();
    const auto& registrations = edittimecheck::CheckManager::getInstance().registrations();
    std::vector<std::string> ids;
    for (const auto& registration : registrations) {
        ids.push_back(registration.check->getCheckId());
        EXPECT_EQ(registration.group, "vkcheck") << registration.check->getCheckId();
    }
    EXPECT_EQ(ids, kxtest::registeredCheckIds());
}

TEST_F(RealFramework, TheDemoWalkReportsWhatTheRunnerReports) {
    trigger();
    const auto& registrations = edittimecheck::CheckManager::getInstance().registrations();
    ASSERT_EQ(registrations.size(), kxtest::registeredCheckIds().size());
    const kxhost::CheckSession session(registrations, static_cast<vkcheck::config::CONFIGTYPE>(0));
    EXPECT_TRUE(session.setupErrors().empty());
    const auto model = kxhost::loadModelFile(kDemoModel);
    const kxhost::WalkResult walk = session.walk(*model);
    EXPECT_TRUE(walk.errors.empty());
    json violations = json::array();
    for (const auto& violation : walk.violations) violations.push_back(violationJson(violation));

    // The same bundle file through the project's own framework layer.
    const auto runner = kxtest::runProcess(KXTEST_VKCHECK, {"--plugin", bundleUnderTest(), "--config", kDemoConfig,
                                                            "--root", kRoot, "--catalogs", kCatalogs, "--format",
                                                            "json", kDemoModel});
    ASSERT_EQ(runner.status, 1) << runner.err;  // the demo shows violations
    const json report = json::parse(runner.out);
    ASSERT_EQ(report.at("models").size(), 1u);
    const json& modelReport = report["models"][0];
    EXPECT_EQ(modelReport.at("blocks"), walk.blocks);
    EXPECT_TRUE(modelReport.at("errors").empty()) << modelReport["errors"].dump(2);
    ASSERT_FALSE(violations.empty());
    EXPECT_EQ(violations, modelReport.at("violations"))
        << "differences: " << json::diff(modelReport.at("violations"), violations).dump(2);
}

}  // namespace
