// The identity of every block usage check and rule: check ID, rule key,
// message source, help record, kind and host flags, on the object and on its
// clone.

#include <functional>
#include <memory>
#include <string>

#include "support/HostFixture.hpp"
#include "checks/blocks/DB_0142.hpp"
#include "checks/blocks/HD_0001.hpp"
#include "checks/blocks/JC_0081.hpp"
#include "checks/blocks/JC_0141.hpp"
#include "checks/blocks/JC_0610.hpp"
#include "checks/blocks/JC_0630.hpp"
#include "kxhost/CatalogStore.hpp"

namespace {

using namespace vkcheck_stelm;

// What one class must state about itself. The null pointers are expectations too: they select
// which branch of the test runs, so a class that gains a message mixin or a help record needs its
// row changed.
struct Identity {
    // Becomes part of the test name, so it must be unique and hold just letters, digits and
    // underscores.
    const char* label;
    // Called anew in each test, so no test sees an object another one has used.
    std::function<std::unique_ptr<edittimecheck::CheckBase>()> make;
    const char* checkId;
    const char* key;        // subCheckId; empty for registered checks
    const char* shortId;    // null: the class has no message mixin
    const char* catalogId;
    const char* helpTitle;  // null: no help record of its own
    bool firstHostFlag;
    bool secondHostFlag;
};

// Its instances share one signature for all classes, which lets the table hold them side by side
// in the `make` field.
template <class T>
std::unique_ptr<edittimecheck::CheckBase> make() {
    return std::make_unique<T>();
}

// Rules carry the check ID of their parent and differ from it by their key. The two parents,
// JC_0610 and JC_0630, are the reverse of their rules: a help title but no message source, where
// the rules have a message source but no help title. The host flags can differ within a family:
// JC_0630_B has the first flag off while JC_0630_A and JC_0630_C have it on.
const Identity kIdentities[] = {
    {"JC_0081", make<JC_0081>, "morvane.plenar.jc_0081", "", "jc_0081", "Pravix:styleguide", "jc0081Title", true, false},
    {"DB_0142", make<DB_0142>, "morvane.plenar.db_0142", "", "db_0142", "Pravix:styleguide", "db0142Title", true, false},
    {"HD_0001", make<HD_0001>, "morvane.plenar.hd_0001", "", "hd_0001", "Pravix:styleguide", "hd0001Title", true, false},
    {"JC_0141", make<JC_0141>, "morvane.plenar.jc_0141", "", "jc_0141", "Pravix:styleguide", "jc0141Title", true, true},
    {"JC_0610", make<JC_0610>, "morvane.orvik.jc_0610", "", nullptr, nullptr, "morvane.orvik.jc_0610", true, false},
    {"JC_0610_A", make<JC_0610_A>, "morvane.orvik.jc_0610", "jc_0610_a", "jc_0610_a", "Pravix:orvik", nullptr, true, false},
    {"JC_0610_B", make<JC_0610_B>, "morvane.orvik.jc_0610", "jc_0610_b", "jc_0610_b", "Pravix:orvik", nullptr, true, false},
    {"JC_0630", make<JC_0630>, "morvane.orvik.jc_0630", "", nullptr, nullptr, "morvane.orvik.jc_0630", false, true},
    {"JC_0630_A", make<JC_0630_A>, "morvane.orvik.jc_0630", "jc_0630_a", "jc_0630_a", "Pravix:orvik", nullptr, true, true},
    {"JC_0630_B", make<JC_0630_B>, "morvane.orvik.jc_0630", "jc_0630_b", "jc_0630_b", "Pravix:orvik", nullptr, false, true},
    {"JC_0630_C", make<JC_0630_C>, "morvane.orvik.jc_0630", "jc_0630_c", "jc_0630_c", "Pravix:orvik", nullptr, true, true},
};

// The bool of the parameter tells whether the object itself (false) or its clone (true) is
// examined.
class BlockCheckIdentity : public kxtest::BlockCheckTest,
                           public ::testing::WithParamInterface<std::tuple<Identity, bool>> {};

TEST_P(BlockCheckIdentity, IsFixedAndCarriedByTheClone) {
    const auto& [id, onClone] = GetParam();
    const std::unique_ptr<edittimecheck::CheckBase> source = id.make();
    // clone() returns a raw pointer, so the test takes ownership at once and the object is freed
    // even when an assertion ends the test early.
    const std::unique_ptr<edittimecheck::CheckBase> clone(source->clone());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone.get(), source.get());
    edittimecheck::CheckBase& check = onClone ? *clone : *source;
    const edittimecheck::CheckBase& original = *source;
    // typeid on a reference to a polymorphic object gives its dynamic type, so a class that
    // inherits its parent's clone() and comes back as the parent fails here.
    EXPECT_EQ(typeid(check), typeid(original));

    EXPECT_EQ(check.getCheckId(), id.checkId);
    EXPECT_EQ(check.subCheckId, id.key);
    EXPECT_EQ(check.getCheckKind(), 3);
    EXPECT_EQ(check.firstHostFlag, id.firstHostFlag);
    EXPECT_EQ(check.secondHostFlag, id.secondHostFlag);

    // The pointer form of dynamic_cast answers null for a class without the mixin instead of
    // throwing, so absence can be expected like a value.
    const auto* messages = dynamic_cast<const VkCheckBaseMixin*>(&check);
    if (id.shortId == nullptr) {
        EXPECT_EQ(messages, nullptr);
    } else {
        ASSERT_NE(messages, nullptr);
        EXPECT_EQ(messages->checkShortId, id.shortId);
        EXPECT_EQ(messages->messageCatalogId, id.catalogId);
    }

    // The record handed in is not read: none, or one of another check, gives the same help.
    const resultdetail::ResultDetailPtr foreign = resultdetail::createResult("other.check", "x", 4, 1.0);
    for (const resultdetail::ResultDetailPtr& record : {resultdetail::ResultDetailPtr(), foreign}) {
        const edittimecheck::CheckHelpPtr help = check.getHelp(record);
        if (id.helpTitle == nullptr) {
            EXPECT_EQ(help, nullptr);
            // Goes on to the second record rather than ending the test, so a class without help is
            // asked with both.
            continue;
        }
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->getScopeId(), "pv.kx.orvik");
        EXPECT_EQ(help->getTitleId(), id.helpTitle);
        // Holds only when the record is already owned by the shared pointer that was returned; a
        // raw object wrapped without that link would throw here.
        EXPECT_EQ(help->shared_from_this(), help);
        // `help` still holds the first record, so the second one cannot reuse its address and the
        // comparison is conclusive.
        EXPECT_NE(check.getHelp(record), help) << "a new record on each call";
    }
}

// Eleven rows times two give 22 tests, named for example JC_0081 and JC_0081Clone.
INSTANTIATE_TEST_SUITE_P(Classes, BlockCheckIdentity,
                         ::testing::Combine(::testing::ValuesIn(kIdentities), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "Clone" : "");
                         });

/// Without the shipped catalogs a check that prepares its record for every
/// block fails on any block, one it would never report included.
class WithoutCatalogs : public kxtest::BlockCheckTest {
protected:
    // The catalog store is one instance for the whole process. The test leaves it empty, so the
    // shipped catalogs are loaded again here for the tests that follow, also after a failed
    // assertion.
    void TearDown() override {
        kxhost::CatalogStore::instance().clear();
        kxhost::CatalogStore::instance().loadDirectory(std::string(KX_RESOURCES_DIR) + "/catalogs");
        BlockCheckTest::TearDown();
    }
};

// Pins down when a check touches the catalogs: the eight that throw do so for a block that gives
// them nothing to report, the other two never reach the catalogs for it.
TEST_F(WithoutCatalogs, EveryBlockCostsARecordExceptForJc0141) {
    const auto model = kxtest::modelOf({{{"name", "Plain"}, {"type", "Plain"}, {"typeCode", 1}}});
    const VKBlock* plain = kxtest::block(*model, "m/Plain");
    JC_0081 jc0081;
    DB_0142 db0142;
    HD_0001 hd0001;
    JC_0610_A jc0610a;
    JC_0610_B jc0610b;
    JC_0630_A jc0630a;
    JC_0630_B jc0630b;
    JC_0630_C jc0630c;
    JC_0141 jc0141;
    JC_0610 jc0610;
    // Cleared after the checks are constructed, so the exceptions expected below come from
    // checkBlock and not from a constructor.
    kxhost::CatalogStore::instance().clear();

    auto service = std::make_shared<edittimecheck::CheckService>();
    for (edittimecheck::CheckBase* check : std::initializer_list<edittimecheck::CheckBase*>{
             &jc0081, &db0142, &hd0001, &jc0610a, &jc0610b, &jc0630a, &jc0630b, &jc0630c}) {
        // The rules of one family share a check ID, so the key is added to tell them apart in the
        // failure text.
        EXPECT_THROW(check->checkBlock(service, plain), kxhost::HostError) << check->getCheckId() << check->subCheckId;
    }
    // jc_0141 makes its records only on a finding; a parent examines nothing.
    EXPECT_TRUE(jc0141.checkBlock(service, plain));
    EXPECT_TRUE(jc0610.checkBlock(service, plain));
    // The ten checks share one service, so this also shows that the eight that threw left no
    // half-made record behind.
    EXPECT_TRUE(service->getViolationDB()->entries().empty());
}

}  // namespace
