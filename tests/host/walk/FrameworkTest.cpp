/*
 * Exercises the framework around the checks without running a real one: the defaults of the check
 * base class, the result and help records, registration with the manager, and the collection that
 * gathers results. A minimal check stands in wherever a check object is needed. The manager is
 * shared by the process, so its test swaps in an empty one and puts the former back at the end,
 * while the other tests build their own objects.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckHelp.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "edittimecheck/CheckService.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/Managers.hpp"

using kxtest::hostErrorOf;

namespace {

// Overrides no more than a concrete check needs, so that whatever else the tests observe comes
// from the base class. It also makes getHandle callable from the tests.
class PlainCheck : public edittimecheck::CheckBase {
public:
    using CheckBase::CheckBase;
    // Copies through the copy constructor, so fields set in the base class go along; the caller
    // owns the new object.
    CheckBase* clone() const override { return new PlainCheck(*this); }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock*) override { return true; }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return u""; }
    using CheckBase::getHandle;
};

}  // namespace

TEST(CheckBaseTest, HostDefaults) {
    PlainCheck check("morvane.orvik.test");
    EXPECT_EQ(check.getCheckId(), "morvane.orvik.test");
    // The defaults ignore their argument, which is why null will do here and in the calls below.
    EXPECT_TRUE(check.blockExamine(nullptr));
    EXPECT_TRUE(check.getEventsOfInterest().empty());
    EXPECT_TRUE(check.getBlocksOfInterest().empty());
    EXPECT_TRUE(check.getModelParamsOfInterest().empty());
    EXPECT_EQ(check.getHelp(nullptr), nullptr);
    EXPECT_EQ(check.getDiagnostic(nullptr), nullptr);
    EXPECT_TRUE(check.isEditTimeCheck());
    EXPECT_TRUE(check.canRunonModelsWithVariantSubsystem());
    EXPECT_FALSE(check.isRunCheckOnCompileFailed());
    EXPECT_FALSE(check.isPostCompileCheck());
    // This flag is set before the clone is made, so that the copy can be checked for it as well.
    check.setIsPostCompile(true);
    EXPECT_TRUE(check.isPostCompileCheck());
    EXPECT_TRUE(check.getChecks({}).empty());
    EXPECT_FALSE(check.fix(nullptr));
    EXPECT_FALSE(check.isCheckDisabledIftimeout());
    EXPECT_FALSE(check.firstHostFlag);
    EXPECT_FALSE(check.secondHostFlag);
    check.subCheckId = "test_a";
    std::unique_ptr<edittimecheck::CheckBase> copy(check.clone());
    EXPECT_EQ(copy->subCheckId, "test_a");
    EXPECT_TRUE(copy->isPostCompileCheck());
    // Renaming happens after the copy was taken and concerns the original only.
    check.setCheckId("other");
    EXPECT_EQ(check.getCheckId(), "other");
}

TEST(CheckBaseTest, BlockPredicatesAndHandles) {
    // The two blocks differ in what the predicates look at: S has type code 139 and is virtual,
    // and F has code 5 and is marked as a function.
    const auto model = kxhost::parseModel(R"({"name":"m","blocks":[
        {"name":"S","type":"S","typeCode":139,"virtual":true},{"name":"F","type":"F","typeCode":5,"function":true}]})",
                                          "m.json");
    PlainCheck check("c");
    const VKBlock* subsystem = model->blocks()[0].get();
    const VKBlock* function = model->blocks()[1].get();
    EXPECT_TRUE(check.isSubsystem(subsystem));
    EXPECT_TRUE(check.isVirtualSubsystem(subsystem));
    EXPECT_FALSE(check.isTesselFunction(subsystem));
    EXPECT_FALSE(check.isSubsystem(function));
    EXPECT_TRUE(check.isTesselFunction(function));

    const auto result = resultdetail::createResult("c", "c_a", 4, subsystem->getHandle());
    // A result made from a handle holds it as a number, which comes back unchanged.
    EXPECT_EQ(check.getHandle(result->getDataDefault()), subsystem->getHandle());
    // Text is accepted as well, with spaces around the number: " 12.5 " gives 12.5.
    EXPECT_EQ(check.getHandle(resultdetail::DataDefault(std::u16string(u" 12.5 "))), 12.5);
    // The whole text must be a number. "12x" is refused with an error that quotes it, and is not
    // cut down to 12.
    EXPECT_EQ(hostErrorOf([&] { check.getHandle(resultdetail::DataDefault(std::u16string(u"12x"))); }),
              "the record's data '12x' is not a block handle");
}

TEST(Records, ResultsAndHelp) {
    const auto result = resultdetail::createResult("morvane.orvik.jc_0201", "jc_0201_e", 4, 7.0);
    result->setDescription(u"d");
    result->setStatus(u"s");
    result->setRecAction(u"r");
    result->setCheckAlgoID(u"jc_0201_e");
    EXPECT_EQ(result->checkId(), "morvane.orvik.jc_0201");
    EXPECT_EQ(result->resultId(), "jc_0201_e");
    EXPECT_EQ(result->checkStatus(), 4);
    // boost::get throws if the variant holds another type, so this also proves that the handle was
    // stored as a double.
    EXPECT_EQ(boost::get<double>(result->getDataDefault()), 7.0);
    // Joining the three texts checks them at once: a setter that wrote to the wrong field would
    // change "dsr".
    EXPECT_EQ(result->description() + result->statusText() + result->recAction(), u"dsr");
    EXPECT_FALSE(result->resultHostFlag);

    edittimecheck::CheckHelpPtr help(new edittimecheck::CheckHelp("pv.kx.orvik", "morvane.orvik.jc_0201"));
    EXPECT_EQ(help->getScopeId(), "pv.kx.orvik");
    EXPECT_EQ(help->getTitleId(), "morvane.orvik.jc_0201");
    EXPECT_EQ(help->shared_from_this().get(), help.get());  // the Boost pointer seeds shared-from-this
}

TEST(CheckManagerTest, RegistersInOrderAndAnswersDuplicates) {
    // An empty manager keeps these registrations apart from those already made in the process and
    // makes the count below exact.
    auto previous = kxhost::replaceCheckManager(std::make_shared<edittimecheck::CheckManager>());
    // Fetched after the swap, so that the reference is to the new manager.
    auto& manager = edittimecheck::CheckManager::getInstance();
    EXPECT_EQ(manager.registerCheck(std::make_shared<PlainCheck>("a"), "vkcheck"),
              edittimecheck::RegistrationStatus::Success);
    EXPECT_EQ(manager.registerCheck(std::make_shared<PlainCheck>("b"), "other"),
              edittimecheck::RegistrationStatus::Success);
    // A repeated ID is reported but still recorded, as the third entry below shows. A caller
    // cannot take this status to mean that nothing was added.
    EXPECT_EQ(manager.registerCheck(std::make_shared<PlainCheck>("a"), "vkcheck"),
              edittimecheck::RegistrationStatus::DuplicateCheckId);
    // A null check is refused and leaves no entry, so the count stays at three after four calls.
    EXPECT_EQ(manager.registerCheck(nullptr, "vkcheck"), edittimecheck::RegistrationStatus::Refused);
    ASSERT_EQ(manager.registrations().size(), 3u);
    EXPECT_EQ(manager.registrations()[1].check->getCheckId(), "b");
    EXPECT_EQ(manager.registrations()[1].group, "other");
    EXPECT_EQ(manager.registrations()[2].check->getCheckId(), "a");
    kxhost::replaceCheckManager(previous);
}

TEST(ResultCollectionTest, TagsRecordsWithTheProducer) {
    edittimecheck::CheckService service;
    PlainCheck producer("p");
    auto db = service.getViolationDB();
    // No producer has been set yet, so this record is stored with a null one.
    db->addToResultCollection(resultdetail::createResult("p", "p", 4, 1.0), 0);
    // Applies to records added from here on; the earlier entry keeps its null. The collection
    // stores the pointer itself, so the check must live as long as its entries are used.
    db->setProducer(&producer);
    db->addToResultCollection(resultdetail::createResult("p", "p", 4, 2.0), 1);
    ASSERT_EQ(db->entries().size(), 2u);
    EXPECT_EQ(db->entries()[0].producer, nullptr);
    EXPECT_EQ(db->entries()[1].producer, &producer);
    EXPECT_EQ(db->entries()[1].checkType, 1);
    // A null record throws and is not skipped silently.
    EXPECT_THROW(db->addToResultCollection(nullptr, 0), kxhost::HostError);
}
