/*
 * Runs JC_0081 on small block models built from JSON and compares its answer and its violation
 * records with what is expected. A table pairs each port case with a fresh check and with a clone,
 * so both must judge alike. Three further tests cover excluded paths, a parameter the block does
 * not have, and the diagnostic made from a record. In the scope test the configuration is in place
 * before the check is constructed and cloned, and stays in place until the test ends.
 */
#include "checks/blocks/JC_0081.hpp"

#include <memory>
#include <string>

#include "support/HostFixture.hpp"

namespace {

using kxtest::json;
using vkcheck_stelm::JC_0081;

// The keys of intParams are parameter numbers written as strings. When reported is true, the test
// expects the answer false and exactly one record; otherwise the answer true and none.
struct PortCase {
    const char* label;
    std::int32_t typeCode;
    json intParams;  // null: the block has no integer parameters
    bool reported;
};

// Type code 70 is judged by parameter 8 and type code 94 by parameter 12, and a non-zero value is
// reported: -3 counts just as 1 does. The two IgnoresParam rows give the other type's key a
// non-zero value, which must not matter. Type 71 stays unreported even with both keys at 1.
const PortCase kPortCases[] = {
    {"Type70Param8Zero", 70, {{"8", 0}}, false},
    {"Type70Param8One", 70, {{"8", 1}}, true},
    {"Type70Param8Negative", 70, {{"8", -3}}, true},
    {"Type70Param8Largest", 70, {{"8", 2147483647}}, true},
    {"Type70IgnoresParam12", 70, {{"8", 0}, {"12", 5}}, false},
    {"Type94Param12Zero", 94, {{"12", 0}}, false},
    {"Type94Param12Two", 94, {{"12", 2}}, true},
    {"Type94IgnoresParam8", 94, {{"8", 1}, {"12", 0}}, false},
    {"Type71NeverJudged", 71, {{"8", 1}, {"12", 1}}, false},
    {"Type71WithoutParams", 71, nullptr, false},
    {"OtherTypeWithoutParams", 139, nullptr, false},
};

/// Each case runs on a fresh check and on a clone of one.
class JC_0081Cases : public kxtest::BlockCheckTest,
                     public ::testing::WithParamInterface<std::tuple<PortCase, bool>> {};

TEST_P(JC_0081Cases, JudgesThePortParameterOfItsType) {
    const auto& [c, onClone] = GetParam();
    json block = {{"type", "Gate"}, {"typeCode", c.typeCode}};
    // For a null case the key is left out of the block altogether, so types that are not judged
    // must pass without their parameters being there.
    if (!c.intParams.is_null()) block["intParams"] = c.intParams;
    const auto model = kxtest::modelWith(block);
    const VKBlock* subject = kxtest::block(*model, "m/B");

    JC_0081 source;
    std::unique_ptr<edittimecheck::CheckBase> clone(source.clone());
    // Both operands are lvalues, so the conditional yields a reference to the base class and
    // neither check is copied or sliced.
    edittimecheck::CheckBase& check = onClone ? *clone : source;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, subject);

    EXPECT_EQ(outcome.answer, !c.reported);
    // This has to be an ASSERT, because front() below must not run on an empty list.
    ASSERT_EQ(outcome.records.size(), c.reported ? 1u : 0u);
    if (!c.reported) return;
    const auto& record = *outcome.records.front();
    EXPECT_EQ(record.checkId(), "morvane.plenar.jc_0081");
    EXPECT_EQ(record.resultId(), "jc_0081");
    EXPECT_EQ(record.checkStatus(), 4);
    EXPECT_EQ(record.handle(), subject->getHandle());
    EXPECT_EQ(record.description(), kxtest::messageText("Pravix:styleguide:jc_0081_description"));
    EXPECT_EQ(record.statusText(), kxtest::messageText("Pravix:styleguide:jc_0081_warn"));
    EXPECT_EQ(record.recAction(), kxtest::messageText("Pravix:styleguide:jc_0081_rec_action"));
}

// Combine crosses the 11 rows with false and true, which makes 22 tests.
INSTANTIATE_TEST_SUITE_P(Ports, JC_0081Cases, ::testing::Combine(::testing::ValuesIn(kPortCases), ::testing::Bool()),
                         [](const auto& info) {
                             // Test names must be unique within the suite, so the clone run gets a
                             // suffix: Type70Param8One and Type70Param8OneOnClone.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "OnClone" : "");
                         });

using JC_0081Test = kxtest::BlockCheckTest;

TEST_F(JC_0081Test, BlocksOutsideTheScopeAreNotReported) {
    // The object needs a name: an unnamed temporary would be destroyed at the end of this
    // statement, before the check runs.
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.plenar.jc_0081":{"inputParameters":[],"scope":{"exclude":["m/Legacy"]}}}}})");
    // All three blocks hold values that are reported when in scope, so a missing record can only
    // come from the exclusion. Inner is not listed itself and has to be covered by its parent's
    // path.
    const auto model = kxtest::modelOf({
        {{"name", "Legacy"}, {"type", "Gate"}, {"typeCode", 70}, {"intParams", {{"8", 1}}},
         {"blocks", {{{"name", "Inner"}, {"type", "Gate"}, {"typeCode", 94}, {"intParams", {{"12", 1}}}}}}},
        {{"name", "LegacyTwin"}, {"type", "Gate"}, {"typeCode", 70}, {"intParams", {{"8", 1}}}},
    });
    JC_0081 check;
    std::unique_ptr<edittimecheck::CheckBase> clone(check.clone());

    // The cast gives both list elements the same pointer type, without which the loop's list could
    // not be deduced.
    for (edittimecheck::CheckBase* subject : {static_cast<edittimecheck::CheckBase*>(&check), clone.get()}) {
        for (const char* path : {"m/Legacy", "m/Legacy/Inner"}) {
            const kxtest::CheckOutcome outcome = kxtest::runCheck(*subject, kxtest::block(*model, path));
            EXPECT_TRUE(outcome.answer) << path;
            EXPECT_TRUE(outcome.records.empty()) << path;
        }
        // A name that merely starts like an excluded path is still in scope.
        EXPECT_EQ(kxtest::runCheck(*subject, kxtest::block(*model, "m/LegacyTwin")).records.size(), 1u);
    }
}

// The block has type code 94 but only parameter 8, so the value that its type is judged by is
// absent. This must raise an error and not count as zero.
TEST_F(JC_0081Test, AMissingPortParameterIsAHostError) {
    const auto model = kxtest::modelWith({{"type", "Gate"}, {"typeCode", 94}, {"intParams", {{"8", 1}}}});
    JC_0081 check;
    // The test makes its own service so that it can still look at the violation list after the
    // exception.
    auto service = std::make_shared<edittimecheck::CheckService>();
    EXPECT_THROW(check.checkBlock(service, kxtest::block(*model, "m/B")), kxhost::HostError);
    EXPECT_TRUE(service->getViolationDB()->entries().empty());
}

TEST_F(JC_0081Test, DiagnosticIsTheDescriptionWithTheRecommendedAction) {
    const auto model = kxtest::modelWith({{"type", "Gate"}, {"typeCode", 70}, {"intParams", {{"8", 1}}}});
    JC_0081 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(*model, "m/B"));
    ASSERT_EQ(outcome.records.size(), 1u);

    // The diagnostic has a single item for the description, and the recommended action sits one
    // level deeper, as an item of its only cause.
    const json diagnostic = kxtest::parseDiagnostic(check.getDiagnosticJSON(outcome.records.front()));
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    const json& item = diagnostic["items"][0];
    EXPECT_EQ(item["id"], "Pravix:styleguide:jc_0081_description");
    EXPECT_EQ(item["message"], kxtest::narrow(kxtest::messageText("Pravix:styleguide:jc_0081_description")));
    ASSERT_EQ(item["causes"].size(), 1u);
    EXPECT_EQ(item["causes"][0]["items"][0]["id"], "Pravix:styleguide:jc_0081_rec_action");
}

}  // namespace
