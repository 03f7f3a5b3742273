/*
 * Tests how a check session sets up its leaf checks, walks a model with them and gathers
 * violations and errors. A scriptable check writes each call it gets into one shared log, so the
 * tests can compare the exact order of calls as well as the results. The first test builds a
 * session from working and failing checks and then walks a four-block model. The second registers
 * a check with a temporary check manager and shows that building the session applies the scope
 * settings. Configuration has to be loaded before the session is built, since that is when checks
 * read it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "edittimecheck/CheckService.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/Managers.hpp"

using edittimecheck::CheckBase;
using edittimecheck::CheckManager;
using ::testing::ElementsAre;

namespace {

// Shared by all instances, so a test clears it before the stretch it wants to compare.
std::vector<std::string> calls;  // what the checks were asked, in order

/// A test check: records a violation for the blocks whose name is in `report`
/// and throws for the block named in `throwFor`.
class TestCheck : public CheckBase {
public:
    TestCheck(std::string checkId, std::string subId = {}) : CheckBase(std::move(checkId)) {
        subCheckId = std::move(subId);
    }
    CheckBase* clone() const override { return new TestCheck(*this); }

    // Logs before it can throw, so the failing block still shows up in the call order. The
    // throwing branch adds its violation first, which lets the test prove that results recorded
    // before an exception are kept.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override {
        const std::string name = label() + ":" + block->fullPath();
        calls.push_back(name);
        if (block->fullPath() == throwFor) {
            service->getViolationDB()->addToResultCollection(
                resultdetail::createResult(getCheckId(), label(), 4, block->getHandle()), 0);
            throw std::runtime_error("cannot judge " + block->fullPath());
        }
        // An unset `report` matches nothing here, because full paths start with the model name, as
        // in "m/S/G".
        if (reportAll || block->fullPath() == report)
            service->getViolationDB()->addToResultCollection(
                resultdetail::createResult(getCheckId(), label(), 4, block->getHandle()), 0);
        return true;
    }
    // False keeps this check away from the block's children and also from its "done" call: with
    // "m/S" skipped, t_a is next asked at m/Out.
    bool blockExamine(const VKBlock* block) override { return block->fullPath() != skipChildrenOf; }
    void blockFinishedVisitingChildren(const VKBlock* block) override {
        calls.push_back(label() + " done:" + block->fullPath());
    }
    void finishedTraversal() override { calls.push_back(label() + " finished"); }
    std::int32_t getCheckKind() const override { return 3; }
    // An empty list means every block type: t_a and t_b leave it empty and are asked about types
    // 139, 12 and 71 alike.
    std::vector<std::int32_t> getBlocksOfInterest() const override { return interest; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override {
        if (diagnosticThrows) throw kxhost::HostError("no diagnostic today");
        return u"{\"items\":[]}";
    }
    // Null makes the walk fall back to the help of the registered parent.
    edittimecheck::CheckHelpPtr getHelp(resultdetail::ResultDetailPtr) override {
        if (helpTitle.empty()) return nullptr;
        return edittimecheck::CheckHelpPtr(new edittimecheck::CheckHelp("pv.kx.orvik", helpTitle));
    }
    // The log entry precedes the throw, so a check with bad settings still appears in the setup
    // order. The base call is what takes over the scope exclusions; without it the scope test
    // would count all four blocks.
    void readCustomization(vkcheck::config::CONFIGTYPE type) override {
        calls.push_back(label() + " customize");
        if (customizationThrows) throw std::runtime_error("bad settings");
        CheckBase::readCustomization(type);
    }
    // With an empty list the registered check itself becomes the leaf; otherwise its sub-checks
    // take its place.
    std::vector<std::shared_ptr<CheckBase>> getChecks(vkcheck::config::CONFIGTYPE) override {
        if (getChecksThrows) throw kxhost::HostError("no sub-checks");
        return subChecks;
    }

    // Sub-checks carry their parent's check ID, so only the sub ID tells t_a and t_b apart in the
    // log.
    std::string label() const { return subCheckId.empty() ? getCheckId() : subCheckId; }

    std::string report, throwFor, skipChildrenOf, helpTitle;
    bool reportAll = false, diagnosticThrows = false, customizationThrows = false, getChecksThrows = false;
    std::vector<std::int32_t> interest;
    std::vector<std::shared_ptr<CheckBase>> subChecks;
};

const char* kModel = R"({"name":"m","blocks":[
    {"name":"S","type":"Subsystem","typeCode":139,"blocks":[
        {"name":"G","type":"Gain","typeCode":12},{"name":"Boom","type":"Gain","typeCode":12}]},
    {"name":"Out","type":"PortOut","typeCode":71}]})";

}  // namespace

TEST(CheckSessionTest, DrivesLeavesAndSubChecksInOrder) {
    calls.clear();
    kxtest::ScopedConfigurationManager scoped;
    const auto model = kxhost::parseModel(kModel, "m.json");

    auto leaf = std::make_shared<TestCheck>("t.leaf");
    leaf->interest = {12};
    leaf->report = "m/S/G";
    leaf->helpTitle = "leafTitle";
    auto parent = std::make_shared<TestCheck>("t.parent");
    parent->helpTitle = "parentTitle";
    // Each sub-check covers a different path: t_a reports everywhere but fails its diagnostic and
    // has no help, while t_b throws in mid-walk.
    auto subA = std::make_shared<TestCheck>("t.parent", "t_a");
    subA->reportAll = true;
    subA->skipChildrenOf = "m/S";
    subA->diagnosticThrows = true;
    auto subB = std::make_shared<TestCheck>("t.parent", "t_b");
    subB->throwFor = "m/S/Boom";
    subB->helpTitle = "subBTitle";
    parent->subChecks = {subA, subB};
    // Two setup failures at different stages: this one fails while reading its settings, the next
    // only when asked for its sub-checks. Neither yields a leaf, and neither stops the rest.
    auto broken = std::make_shared<TestCheck>("t.broken");
    broken->customizationThrows = true;
    auto noSubs = std::make_shared<TestCheck>("t.nosubs");
    noSubs->getChecksThrows = true;

    const std::vector<CheckManager::Registration> registrations{
        {leaf, "vkcheck"}, {parent, "vkcheck"}, {broken, "vkcheck"}, {noSubs, "vkcheck"}};
    const kxhost::CheckSession session(registrations, {});
    EXPECT_THAT(calls, ElementsAre("t.leaf customize", "t.parent customize", "t_a customize", "t_b customize",
                                   "t.broken customize", "t.nosubs customize"));
    ASSERT_EQ(session.leaves().size(), 3u);
    EXPECT_EQ(session.leaves()[0].check, leaf);
    EXPECT_EQ(session.leaves()[1].check, subA);
    EXPECT_EQ(session.leaves()[1].registered, parent);
    EXPECT_EQ(session.leaves()[2].check, subB);
    ASSERT_EQ(session.setupErrors().size(), 2u);
    EXPECT_EQ(session.setupErrors()[0].checkId, "t.broken");
    EXPECT_EQ(session.setupErrors()[0].message, "bad settings");
    EXPECT_EQ(session.setupErrors()[1].checkId, "t.nosubs");
    EXPECT_EQ(session.setupErrors()[1].message, "no sub-checks");

    // Drops the customize entries so that the next comparison sees the walk alone.
    calls.clear();
    const kxhost::WalkResult result = session.walk(*model);
    EXPECT_EQ(result.model, model.get());
    EXPECT_EQ(result.blocks, 4u);
    // Blocks come parent first, and at each block the leaves are asked in session order. Throwing
    // at m/S/Boom does not retire t_b: it is still asked about m/Out.
    EXPECT_THAT(calls, ElementsAre("t_a:m/S", "t_b:m/S",                    // the leaf wants type 12 only
                                   "t.leaf:m/S/G", "t_b:m/S/G",              // t_a wants no children of m/S
                                   "t.leaf:m/S/Boom", "t_b:m/S/Boom",        // t_b throws here
                                   "t_b done:m/S", "t_a:m/Out", "t_b:m/Out",  // t_a is back after m/S
                                   "t.leaf finished", "t_a finished", "t_b finished"));

    // Violations follow the walk, not the checks: t_a's two stand first and last, with those of
    // t.leaf and t_b between.
    ASSERT_EQ(result.violations.size(), 4u);
    const auto& v = result.violations;
    EXPECT_EQ(v[0].result->resultId(), "t_a");
    EXPECT_EQ(v[0].block, model->blocks()[0].get());
    // Points into the session's own leaf list, so the session must outlive the result.
    EXPECT_EQ(v[0].leaf, &session.leaves()[1]);
    EXPECT_EQ(v[0].diagnosticJSON, u"");               // its getDiagnosticJSON threw
    ASSERT_NE(v[0].help, nullptr);
    EXPECT_EQ(v[0].help->getTitleId(), "parentTitle");  // none of its own: the parent's
    EXPECT_EQ(v[1].result->resultId(), "t.leaf");
    EXPECT_EQ(v[1].block->fullPath(), "m/S/G");
    EXPECT_EQ(v[1].diagnosticJSON, u"{\"items\":[]}");
    EXPECT_EQ(v[1].help->getTitleId(), "leafTitle");
    EXPECT_EQ(v[2].result->resultId(), "t_b");  // added before the check threw: kept
    EXPECT_EQ(v[2].block->fullPath(), "m/S/Boom");
    EXPECT_EQ(v[2].help->getTitleId(), "subBTitle");
    EXPECT_EQ(v[3].block->fullPath(), "m/Out");

    // The exception from m/S/Boom precedes the diagnostic failure for m/S, although m/S is walked
    // earlier.
    ASSERT_EQ(result.errors.size(), 3u);
    EXPECT_EQ(result.errors[0].checkId, "t.parent");
    EXPECT_EQ(result.errors[0].subCheckId, "t_b");
    EXPECT_EQ(result.errors[0].block, "m/S/Boom");
    EXPECT_EQ(result.errors[0].message, "cannot judge m/S/Boom");
    EXPECT_EQ(result.errors[1].subCheckId, "t_a");  // the diagnostic failures, in violation order
    EXPECT_EQ(result.errors[1].block, "m/S");
    EXPECT_EQ(result.errors[1].message, "no diagnostic today");
    EXPECT_EQ(result.errors[2].block, "m/Out");

    // A second walk starts from a fresh result collection.
    EXPECT_EQ(session.walk(*model).violations.size(), 4u);
}

TEST(CheckSessionTest, ChecksOfTheManagerWithScopeSettings) {
    calls.clear();
    kxtest::ScopedConfigurationManager scoped;
    kxhost::parseConfiguration(R"({"configurations":{"0":{"t.leaf":{"scope":{"exclude":["m/S"]}}}}})", "c.json");
    // Keeps the former manager so the last line can put it back. The EXPECT between them does not
    // leave the function on failure, so a wrong count still reaches that line.
    auto previous = kxhost::replaceCheckManager(std::make_shared<CheckManager>());
    auto leaf = std::make_shared<TestCheck>("t.leaf");
    CheckManager::getInstance().registerCheck(leaf, "vkcheck");
    const kxhost::CheckSession session(CheckManager::getInstance().registrations(), {});
    const auto model = kxhost::parseModel(kModel, "m.json");
    int inScope = 0;
    // Asks the registered object directly, since the session customized that same instance. m/S
    // equals the exclusion, m/S/G and m/S/Boom lie below it, so the sum is 0 + 0 + 0 + 1.
    model->forEachBlock([&](const VKBlock& b) { inScope += leaf->doBlockAndCheckScopeSettingsMatch(&b); });
    EXPECT_EQ(inScope, 1);  // only m/Out: readCustomization applied the scope settings
    kxhost::replaceCheckManager(previous);
}
