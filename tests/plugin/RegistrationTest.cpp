/*
 * Installs the plug-in through the framework runtime, triggers its on-demand service and compares
 * what reaches the check manager with a fixed ID list and with the registration table. A recording
 * manager takes the place of the host's own, so each trigger leaves a trace of IDs, groups and
 * reference counts. The package folder decides the outcome: a test calls installPackage before the
 * trigger when it expects registrations and leaves it out when it expects none. The last test puts
 * the host's manager back and reads the registrations from there. Checks run code from the
 * plug-in, so whatever holds them has to let go before the runtime closes.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DA/OnDemandService.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/Managers.hpp"
#include "plugin/RegisteredChecks.hpp"
#include "support/PackageRoot.hpp"
#include "support/PluginLibrary.hpp"

namespace {

using edittimecheck::CheckBase;
using edittimecheck::CheckManager;
using edittimecheck::RegistrationStatus;

/// The plug-in's contract: these twelve check IDs, in this order. The other
/// tests take the registrations from the registration table itself.
const std::vector<std::string> kContractCheckIds = {
    "morvane.orvik.jc_0243",
    "morvane.orvik.jc_0244",
    "morvane.orvik.jc_0247",
    "morvane.plenar.jc_0081",
    "morvane.plenar.db_0142",
    "morvane.orvik.jc_0201",
    "morvane.orvik.jc_0211",
    "morvane.orvik.jc_0231",
    "morvane.plenar.hd_0001",
    "morvane.orvik.jc_0610",
    "morvane.orvik.jc_0630",
    "morvane.plenar.jc_0141",
};

/// A check manager that records what it is offered and answers every
/// registration with the same status.
class RecordingManager final : public CheckManager {
public:
    struct Offer {
        std::string checkId;
        std::string group;
        long references;  // owners of the check while the manager holds it
    };

    explicit RecordingManager(RegistrationStatus answer) : answer_(answer) {}

    // The ID and the count are read before the move, which leaves check null. At that moment the
    // parameter itself is one owner: a caller that moved its pointer in gives 1, one that kept a
    // copy gives 2.
    RegistrationStatus registerCheck(std::shared_ptr<CheckBase> check, std::string group) override {
        offers.push_back({check->getCheckId(), group, check.use_count()});
        kept.push_back(std::move(check));
        return answer_;
    }

    std::vector<std::string> offeredIds() const {
        std::vector<std::string> ids;
        for (const auto& offer : offers) ids.push_back(offer.checkId);
        return ids;
    }

    std::vector<Offer> offers;
    // Keeping the checks alive lets a test compare the objects of two triggers by address; a freed
    // check's address could be used again by the next one.
    std::vector<std::shared_ptr<CheckBase>> kept;

private:
    RegistrationStatus answer_;
};

// Appends the list to a copy of itself, so {a, b} gives {a, b, a, b}: the order two full passes
// over the table leave behind.
std::vector<std::string> twice(const std::vector<std::string>& ids) {
    std::vector<std::string> both = ids;
    both.insert(both.end(), ids.begin(), ids.end());
    return both;
}

/// The plug-in installed through the framework, triggered as the host does,
/// with a recording check manager in place.
class Registration : public ::testing::Test {
protected:
    // A null service ends SetUp before any manager is replaced. previous_ then stays null, which
    // is why TearDown tests it.
    void SetUp() override {
        service_ = runtime_.install(kxtest::kPluginFile).getService<DA::OnDemandService>();
        ASSERT_NE(service_, nullptr);
        useManager(RegistrationStatus::Success);
    }

    void TearDown() override {
        // The checks' code lives in the plug-in: release them before it closes.
        if (previous_) kxhost::replaceCheckManager(previous_);
        manager_.reset();
        service_.reset();
    }

    // Only the first call stores what it replaced. A second call gets the earlier recorder back,
    // and storing that would make TearDown restore a recorder instead of the host's manager.
    void useManager(RegistrationStatus answer) {
        manager_ = std::make_shared<RecordingManager>(answer);
        auto replaced = kxhost::replaceCheckManager(manager_);
        if (!previous_) previous_ = replaced;
    }

    void trigger() { service_->runOnDemand(); }

    // Members are destroyed in reverse order, so the runtime declared first goes after the service
    // and the managers that may still hold plug-in objects.
    kxframework::BundleRuntime runtime_;
    std::shared_ptr<DA::OnDemandService> service_;
    std::shared_ptr<RecordingManager> manager_;
    std::shared_ptr<CheckManager> previous_;
    kxtest::PackageRoot root_;
};

TEST_F(Registration, WithoutThePackageFolderNothingIsRegistered) {
    EXPECT_NO_THROW(trigger());
    EXPECT_TRUE(manager_->offers.empty());
}

TEST_F(Registration, WithThePackageFolderEveryRowIsRegisteredInOrderUnderTheGroupName) {
    root_.installPackage();
    trigger();
    EXPECT_EQ(manager_->offeredIds(), kContractCheckIds);
    EXPECT_EQ(kxtest::registeredCheckIds(), kContractCheckIds) << "the registration table";
    for (const auto& offer : manager_->offers) {
        EXPECT_EQ(offer.group, "vkcheck") << offer.checkId;
        EXPECT_EQ(offer.references, 1) << offer.checkId << ": the manager should hold the only reference";
    }
}

TEST_F(Registration, RefusedRegistrationsDoNotStopTheFollowingRows) {
    useManager(RegistrationStatus::Refused);
    root_.installPackage();
    trigger();
    EXPECT_EQ(manager_->offeredIds(), kxtest::registeredCheckIds());
}

TEST_F(Registration, EveryTriggerRegistersEveryRowAgain) {
    root_.installPackage();
    trigger();
    trigger();
    EXPECT_EQ(manager_->offeredIds(), twice(kxtest::registeredCheckIds()));
    // With 12 rows, kept holds 24 checks and index 12 is the first one of the second trigger. The
    // size must be asserted before that index is used.
    ASSERT_EQ(manager_->kept.size(), 2 * kRegistrationTableSize);
    // An empty table would pass the size test with 0 == 0, and front() on an empty vector is
    // undefined.
    if (!manager_->kept.empty()) {
        EXPECT_NE(manager_->kept.front(), manager_->kept[kRegistrationTableSize]);
    }
}

// The first trigger finds no package; the second must find it in the same installed bundle, so a
// failed lookup may not be remembered.
TEST_F(Registration, ThePackageFolderIsLookedForOnEveryTrigger) {
    trigger();
    EXPECT_TRUE(manager_->offers.empty());
    root_.installPackage();
    trigger();
    EXPECT_EQ(manager_->offeredIds(), kxtest::registeredCheckIds());
}

TEST_F(Registration, ARootEndingInABackslashStillFindsThePackage) {
    root_.installPackage();
    kxtest::PackageRoot::useRootText(root_.path().string() + "\\");
    trigger();
    EXPECT_EQ(manager_->offeredIds(), kxtest::registeredCheckIds());
}

TEST_F(Registration, ARootEndingInABackslashWithoutThePackageRegistersNothing) {
    kxtest::PackageRoot::useRootText(root_.path().string() + "\\");
    trigger();
    EXPECT_TRUE(manager_->offers.empty());
}

TEST_F(Registration, TheHostsOwnManagerKeepsTheRegistrations) {
    kxhost::replaceCheckManager(previous_);
    // With previous_ empty, TearDown skips its replacement, as the host's manager is already back
    // in place.
    previous_.reset();
    auto& manager = CheckManager::getInstance();
    // The host's manager outlives a single test, so registrations left from elsewhere would mix
    // with the IDs compared below.
    kxhost::clearRegistrations(manager);
    root_.installPackage();
    trigger();
    std::vector<std::string> ids;
    for (const auto& registration : manager.registrations()) {
        ids.push_back(registration.check->getCheckId());
        EXPECT_EQ(registration.group, "vkcheck");
    }
    EXPECT_EQ(ids, kxtest::registeredCheckIds());
    // Drops the checks while the plug-in is still loaded. The expectations above are non-fatal, so
    // a mismatch does not skip this step.
    kxhost::clearRegistrations(manager);
}

}  // namespace
