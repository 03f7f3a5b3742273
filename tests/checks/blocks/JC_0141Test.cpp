/*
 * Runs JC_0141 on chooser blocks and checks its two separate findings: one on the data type of the
 * second input port, one on the criteria text. A table covers the findings alone, together and
 * absent, with the exact result ids in order. The other tests cover the diagnostic that both
 * findings share, an excluded block, and the state left behind when reading the block fails part
 * way.
 */
#include "checks/blocks/JC_0141.hpp"

#include <memory>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"

namespace {

using kxtest::json;
using vkcheck_stelm::JC_0141;

// A null dataTypes leaves the port list out and a null criteria leaves out the whole params
// object, which is how the tests model absent data. The default type code 141 is the one that is
// judged; the rows with 140 and 90 expect no finding.
json chooser(const json& dataTypes, const char* criteria, std::int32_t typeCode = 141) {
    json b = {{"name", "B"}, {"type", "Chooser"}, {"typeCode", typeCode}};
    if (criteria != nullptr) b["params"] = {{"Criteria", criteria}};
    if (!dataTypes.is_null()) b["inputPortDataTypes"] = dataTypes;
    return b;
}

// resultIds lists the expected records in the order they are made. An empty list also means that
// the check must answer true.
struct ChooserCase {
    const char* label;
    json block;
    std::vector<std::string> resultIds;
};

// The criteria must equal "u2 ~= 0" character for character, so one blank too few, too many, in
// front or behind is reported. Only the second entry of the port list counts and must be 8: {8, 0}
// is reported, {1, 8, 2} is not. With no port list the data type finding is skipped, yet the
// criteria are still judged.
const ChooserCase kChooserCases[] = {
    {"Clean", chooser({0, 8}, "u2 ~= 0"), {}},
    {"OtherOperator", chooser({0, 8}, "u2 == 0"), {"jc_0141_b"}},
    {"BlankMissing", chooser({0, 8}, "u2 ~=0"), {"jc_0141_b"}},
    {"BlankAdded", chooser({0, 8}, "u2  ~= 0"), {"jc_0141_b"}},
    {"TrailingBlank", chooser({0, 8}, "u2 ~= 0 "), {"jc_0141_b"}},
    {"LeadingBlank", chooser({0, 8}, " u2 ~= 0"), {"jc_0141_b"}},
    {"CapitalU", chooser({0, 8}, "U2 ~= 0"), {"jc_0141_b"}},
    {"EmptyCriteria", chooser({0, 8}, ""), {"jc_0141_b"}},
    {"OtherDataType", chooser({0, 3}, "u2 ~= 0"), {"jc_0141_a"}},
    {"DataTypeOnPortZeroOnly", chooser({8, 0}, "u2 ~= 0"), {"jc_0141_a"}},
    {"LaterPortsIgnored", chooser({1, 8, 2}, "u2 ~= 0"), {}},
    {"BothFail", chooser({0, 0}, "u1 > 0"), {"jc_0141_a", "jc_0141_b"}},
    {"NoCompiledInformation", chooser(nullptr, "u2 ~= 0"), {}},
    {"NoCompiledInformationBadCriteria", chooser(nullptr, "u2"), {"jc_0141_b"}},
    {"OtherType", chooser({0, 0}, "u1", 140), {}},
    {"OtherTypeWithoutParameters", chooser(nullptr, nullptr, 90), {}},
};

class JC_0141Cases : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(JC_0141Cases, ReportsEachFindingWithItsOwnRecord) {
    const ChooserCase& c = GetParam();
    const auto model = kxtest::modelOf({c.block});
    const VKBlock* subject = kxtest::block(*model, "m/B");
    JC_0141 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, subject);

    EXPECT_EQ(outcome.answer, c.resultIds.empty());
    // Comparing the whole list also fixes the order: the data type finding comes before the
    // criteria finding. It is an ASSERT so that the record loop does not go on with unexpected
    // ids.
    ASSERT_EQ(kxtest::resultIds(outcome), c.resultIds);
    for (const auto& record : outcome.records) {
        // The message keys end in a digit where the result ids end in a letter, so jc_0141_a takes
        // its text from jc_0141_description1 and jc_0141_b from jc_0141_description2.
        const char number = record->resultId() == "jc_0141_a" ? '1' : '2';
        const std::string prefix = "Pravix:styleguide:jc_0141_";
        // Both records go through the same expectations, so the trace tells which one a failure
        // belongs to.
        SCOPED_TRACE(record->resultId());
        EXPECT_EQ(record->checkId(), "morvane.plenar.jc_0141");
        EXPECT_EQ(record->checkStatus(), 4);
        EXPECT_EQ(record->handle(), subject->getHandle());
        EXPECT_EQ(record->description(), kxtest::messageText(prefix + "description" + number));
        EXPECT_EQ(record->statusText(), kxtest::messageText(prefix + "warn" + number));
        EXPECT_EQ(record->recAction(), kxtest::messageText(prefix + "rec_action" + number));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JC_0141Cases, ::testing::ValuesIn(kChooserCases),
                         [](const auto& info) { return std::string(info.param.label); });

using JC_0141Test = kxtest::BlockCheckTest;

TEST_F(JC_0141Test, TheTwoFindingsHaveDifferentTextsButOneDiagnostic) {
    // Port type 0 and criteria "u1" are both wrong, which yields the two records compared here.
    const auto model = kxtest::modelOf({chooser({0, 0}, "u1")});
    JC_0141 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(*model, "m/B"));
    ASSERT_EQ(outcome.records.size(), 2u);
    EXPECT_NE(outcome.records[0]->description(), outcome.records[1]->description());

    const std::u16string diagnostic = check.getDiagnosticJSON(outcome.records[0]);
    // The diagnostic uses a description key without a digit, so it must come out identical
    // whichever record is passed.
    EXPECT_EQ(check.getDiagnosticJSON(outcome.records[1]), diagnostic);
    const json parsed = kxtest::parseDiagnostic(diagnostic);
    ASSERT_EQ(parsed["items"].size(), 1u);
    EXPECT_EQ(parsed["items"][0]["id"], "Pravix:styleguide:jc_0141_description");
    EXPECT_EQ(parsed["items"][0]["message"], kxtest::narrow(kxtest::messageText("Pravix:styleguide:jc_0141_description")));
    ASSERT_EQ(parsed["items"][0]["causes"].size(), 1u);
    EXPECT_EQ(parsed["items"][0]["causes"][0]["items"][0]["id"], "Pravix:styleguide:jc_0141_rec_action");
}

TEST_F(JC_0141Test, BlocksOutsideTheScopeAreNotReported) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.plenar.jc_0141":{"inputParameters":[],"scope":{"exclude":["m/B"]}}}}})");
    // Without the exclusion this block would give both findings, so the empty result shows that
    // the scope is applied.
    const auto model = kxtest::modelOf({chooser({0, 0}, "u1")});
    JC_0141 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(*model, "m/B"));
    EXPECT_TRUE(outcome.answer);
    EXPECT_TRUE(outcome.records.empty());
}

// The data type 0 is reported first; then the missing criteria make the check throw. The record
// made before the exception has to stay in the service.
TEST_F(JC_0141Test, AFailureAfterTheFirstFindingKeepsItsRecord) {
    const auto model = kxtest::modelOf({chooser({0, 0}, nullptr)});
    JC_0141 check;
    auto service = std::make_shared<edittimecheck::CheckService>();
    EXPECT_THROW(check.checkBlock(service, kxtest::block(*model, "m/B")), kxhost::HostError);
    const auto& entries = service->getViolationDB()->entries();
    // Checked with ASSERT because entries[0] is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].result->resultId(), "jc_0141_a");
}

TEST_F(JC_0141Test, CompiledInformationWithoutTheSecondPortIsAHostError) {
    // The list exists but has one entry, so there is no second port to read. That is an error,
    // unlike a list that is absent altogether, which merely skips the finding.
    const auto model = kxtest::modelOf({chooser({8}, "u2 ~= 0")});
    JC_0141 check;
    auto service = std::make_shared<edittimecheck::CheckService>();
    EXPECT_THROW(check.checkBlock(service, kxtest::block(*model, "m/B")), kxhost::HostError);
    EXPECT_TRUE(service->getViolationDB()->entries().empty());
}

}  // namespace
