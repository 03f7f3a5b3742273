/*
 * Checks how VkCheckBaseMixin turns a catalog id and a short id into message ids, and those into
 * the texts of a violation record and of a JSON diagnostic. A small helper fills the two id
 * fields; the tests then compare the results with catalog entries, either shipped ones or ones
 * installed for the length of a test by scoped messages. MixinTest loads the shipped catalogs and
 * owns a two-block model, and the parameterised and diagnostic fixtures build on it. One test runs
 * a probe rule through the shared rule frame to see when the record is made and when it is
 * reported.
 */
#include "checks/common/VkCheckBaseMixin.hpp"

#include <memory>
#include <string>
#include <vector>

#include "ProbeRule.hpp"
#include "support/HostFixture.hpp"
#include "checks/common/Messages.hpp"
#include "kxhost/CatalogStore.hpp"

namespace {

using nlohmann::json;
using vkcheck_stelm::VkCheckBaseMixin;

// Sets just the two fields that messageId joins. The strings come by value and are moved in, so
// callers can pass literals or temporaries.
VkCheckBaseMixin mixin(std::string shortId, std::string catalogId) {
    VkCheckBaseMixin m;
    m.checkShortId = std::move(shortId);
    m.messageCatalogId = std::move(catalogId);
    return m;
}

class MixinTest : public ::testing::Test {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }

    std::unique_ptr<kxhost::Model> model = kxtest::model(
        R"({"name":"m","blocks":[{"name":"First","type":"Plain","typeCode":1},{"name":"Second","type":"Plain","typeCode":2}]})");
    // Points into model, so it must stay declared after it: members are initialised in declaration
    // order.
    const VKBlock* second = kxtest::block(*model, "m/Second");
};

struct IdCase {
    const char* shortId;
    const char* catalogId;
    const char* descriptionId;
    const char* warnId;
    const char* recActionId;
};

// An id is the catalog id, a colon, the short id, an underscore and the suffix. The separators
// stay when a part is empty, so two empty ids with the suffix warn give ":_warn".
const IdCase kIdCases[] = {
    {"jc_0081", "Pravix:styleguide", "Pravix:styleguide:jc_0081_description", "Pravix:styleguide:jc_0081_warn",
     "Pravix:styleguide:jc_0081_rec_action"},
    {"", "", ":_description", ":_warn", ":_rec_action"},
    {"zz_0001", "", ":zz_0001_description", ":zz_0001_warn", ":zz_0001_rec_action"},
    {"", "Test:probe", "Test:probe:_description", "Test:probe:_warn", "Test:probe:_rec_action"},
};

class MixinIds : public MixinTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(MixinIds, RecordTextsComeFromTheFormedIds) {
    const IdCase& c = GetParam();
    const VkCheckBaseMixin m = mixin(c.shortId, c.catalogId);
    EXPECT_EQ(m.messageId("description"), c.descriptionId);
    EXPECT_EQ(m.messageId("warn"), c.warnId);
    EXPECT_EQ(m.messageId("rec_action"), c.recActionId);

    // Texts of the test's own where the shipped catalogs have none.
    std::vector<std::unique_ptr<kxtest::ScopedMessage>> texts;
    // An id without a catalog entry would make createViolationResult throw, so each gap is filled
    // first. The vector keeps the scoped messages alive until the test ends, past the comparisons
    // below.
    for (const char* id : {c.descriptionId, c.warnId, c.recActionId}) {
        if (kxhost::CatalogStore::instance().find(fl::i18n::KxLocale::global().name(), id) == nullptr)
            texts.push_back(std::make_unique<kxtest::ScopedMessage>(id, u"text of " + fl::i18n::to_ustring(id)));
    }

    VkCheckBaseMixin probe = mixin(c.shortId, c.catalogId);
    const resultdetail::ResultDetailPtr record = probe.createViolationResult(second, "some.check.id");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->checkId(), "some.check.id");
    EXPECT_EQ(record->resultId(), c.shortId);
    EXPECT_EQ(record->checkStatus(), 4);
    EXPECT_EQ(record->handle(), second->getHandle());
    EXPECT_EQ(record->description(), vkcheck_stelm::catalogText(c.descriptionId));
    EXPECT_EQ(record->statusText(), vkcheck_stelm::catalogText(c.warnId));
    EXPECT_EQ(record->recAction(), vkcheck_stelm::catalogText(c.recActionId));
    // The comparisons above would also hold if both sides were empty; this rules that out for the
    // description.
    EXPECT_FALSE(record->description().empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, MixinIds, ::testing::ValuesIn(kIdCases));

TEST_F(MixinTest, RecordTextsEndAtTheirFirstNul) {
    // The length is passed because construction from the bare pointer would stop at the NUL. Four
    // letters, the NUL and seven letters make 12 units.
    const kxtest::ScopedMessage description("Test:nul:zz_0002_description", std::u16string(u"kept\0dropped", 12));
    // A leading NUL leaves nothing of the text. That is an empty status text and no error, unlike
    // a message that is absent.
    const kxtest::ScopedMessage warn("Test:nul:zz_0002_warn", std::u16string(u"\0all dropped", 12));
    const kxtest::ScopedMessage recAction("Test:nul:zz_0002_rec_action", u"whole");
    VkCheckBaseMixin probe = mixin("zz_0002", "Test:nul");
    const resultdetail::ResultDetailPtr record = probe.createViolationResult(second, "c");
    EXPECT_EQ(record->description(), u"kept");
    EXPECT_EQ(record->statusText(), u"");
    EXPECT_EQ(record->recAction(), u"whole");
}

TEST_F(MixinTest, AMissingMessageIsAHostError) {
    VkCheckBaseMixin probe = mixin("zz_0003", "Test:absent");
    EXPECT_THROW(probe.createViolationResult(second, "c"), kxhost::HostError);
    // Passing no record does not spare the lookup: the diagnostic takes its texts from the catalog
    // too.
    EXPECT_THROW(probe.createDiagnosticJSON(nullptr), kxhost::HostError);
}

/// The rule frame prepares the record for every block it is handed, whatever
/// comes of the block.
TEST_F(MixinTest, TheFramePreparesTheRecordBeforeAnyTest) {
    const kxtest::ScopedMessage description("Pravix:orvik:zz_0004_a_description", u"D");
    const kxtest::ScopedMessage warn("Pravix:orvik:zz_0004_a_warn", u"W");
    const kxtest::ScopedMessage recAction("Pravix:orvik:zz_0004_a_rec_action", u"R");
    // m/Out has the same type as m/Clean and differs by this exclusion alone, while m/OtherType is
    // in scope but has another type. Each of the two is thus passed over for one reason.
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.orvik.zz_0004":{"inputParameters":[],"scope":{"exclude":["m/Out"]}}}}})");
    const auto blocks = kxtest::model(R"({"name":"m","blocks":[
        {"name":"Clean","type":"Probe","typeCode":42},
        {"name":"OtherType","type":"Other","typeCode":43},
        {"name":"Out","type":"Probe","typeCode":42}]})");

    for (const bool breaks : {false, true}) {
        // A new rule for each pass starts without prepared records, so the count after the inner
        // loop covers that pass alone.
        kxtest::ProbeRule rule("morvane.orvik.zz_0004", "zz_0004_a", breaks);
        for (const char* path : {"m/Clean", "m/OtherType", "m/Out"}) {
            SCOPED_TRACE(std::string(path) + (breaks ? " breaking" : " clean"));
            const VKBlock* block = kxtest::block(*blocks, path);
            const kxtest::CheckOutcome outcome = kxtest::runCheck(rule, block);
            ASSERT_FALSE(rule.prepared.empty());
            const auto& record = *rule.prepared.back();
            EXPECT_EQ(record.checkStatus(), 4);
            EXPECT_EQ(record.handle(), block->getHandle());
            EXPECT_EQ(record.checkId(), "morvane.orvik.zz_0004");
            EXPECT_EQ(record.resultId(), "zz_0004_a");
            EXPECT_TRUE(record.resultHostFlag);
            EXPECT_EQ(record.checkAlgoId(), u"zz_0004_a");
            EXPECT_EQ(record.description(), u"D");

            // Of the six combinations of pass and block, one is reported: the breaking rule on
            // m/Clean. The other five answer true and hand out no record, though one was prepared.
            const bool reported = breaks && std::string(path) == "m/Clean";
            EXPECT_EQ(outcome.answer, !reported);
            ASSERT_EQ(outcome.records.size(), reported ? 1u : 0u);
            if (reported) {
                // Compares the pointers, so the reported record has to be the prepared object
                // itself and not an equal one.
                EXPECT_EQ(outcome.records.front(), rule.prepared.back());
            }
        }
        EXPECT_EQ(rule.prepared.size(), 3u);
    }
}

class MixinDiagnostic : public MixinTest {
protected:
    VkCheckBaseMixin jc0081 = mixin("jc_0081", "Pravix:styleguide");
};

TEST_F(MixinDiagnostic, TheRecommendedActionIsTheCauseOfTheDescription) {
    const json diagnostic = kxtest::parseDiagnostic(jc0081.createDiagnosticJSON(nullptr));
    // The size is asserted before indexing because a const json does not create missing elements;
    // reading past the end would be undefined.
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    const json& item = diagnostic["items"][0];
    EXPECT_EQ(item["id"], "Pravix:styleguide:jc_0081_description");
    EXPECT_EQ(item["message"], kxtest::narrow(vkcheck_stelm::catalogText("Pravix:styleguide:jc_0081_description")));
    ASSERT_EQ(item["causes"].size(), 1u);
    ASSERT_EQ(item["causes"][0]["items"].size(), 1u);
    EXPECT_EQ(item["causes"][0]["items"][0]["id"], "Pravix:styleguide:jc_0081_rec_action");
    EXPECT_EQ(item["causes"][0]["items"][0]["message"],
              kxtest::narrow(vkcheck_stelm::catalogText("Pravix:styleguide:jc_0081_rec_action")));
}

TEST_F(MixinDiagnostic, TheRecordMakesNoDifference) {
    const auto blocks = kxtest::model(R"({"name":"m","blocks":[{"name":"B","type":"Gate","typeCode":70}]})");
    const resultdetail::ResultDetailPtr own = jc0081.createViolationResult(kxtest::block(*blocks, "m/B"), "morvane.plenar.jc_0081");
    // Shares neither ids nor block with the mixin, so any use of the record's content would show
    // up in the text.
    const resultdetail::ResultDetailPtr foreign = resultdetail::createResult("x.y", "other", 1, 99.0);
    const std::u16string withoutRecord = jc0081.createDiagnosticJSON(nullptr);
    EXPECT_EQ(jc0081.createDiagnosticJSON(own), withoutRecord);
    EXPECT_EQ(jc0081.createDiagnosticJSON(foreign), withoutRecord);
}

TEST_F(MixinDiagnostic, AnEmptyRecommendedActionAttachesNoCause) {
    // Replaces the shipped text for this test. An empty text differs from a missing one: it drops
    // the cause, where a missing entry throws.
    const kxtest::ScopedMessage empty("Pravix:styleguide:jc_0081_rec_action", u"");
    const json diagnostic = kxtest::parseDiagnostic(jc0081.createDiagnosticJSON(nullptr));
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["id"], "Pravix:styleguide:jc_0081_description");
    EXPECT_TRUE(diagnostic["items"][0]["causes"].empty());
}

TEST_F(MixinDiagnostic, AnEmptyDescriptionGivesNoItemsAtAll) {
    // The recommended action keeps its shipped text here, yet it is not shown on its own: without
    // a description its item goes as well.
    const kxtest::ScopedMessage empty("Pravix:styleguide:jc_0081_description", u"");
    const json diagnostic = kxtest::parseDiagnostic(jc0081.createDiagnosticJSON(nullptr));
    EXPECT_TRUE(diagnostic["items"].empty());
}

}  // namespace
