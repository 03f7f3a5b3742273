/*
 * Runs the three rules of JC_0630 on selector blocks and checks which of them report each set-up.
 * Rule A concerns a single input without specified indices, rule B the attribute code, and rule C
 * the default case when indices are specified. The table runs all three on the same block and
 * names the expected reporters by key. Other tests leave out parameters to show which ones a rule
 * reads, exclude a block by scope, and have the parent create the rules that are switched on.
 */
#include "checks/blocks/JC_0630.hpp"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"

namespace {

using kxtest::json;
using vkcheck_stelm::JC_0630;
using vkcheck_stelm::JC_0630_A;
using vkcheck_stelm::JC_0630_B;
using vkcheck_stelm::JC_0630_C;

// These texts are matched exactly. Some table rows differ from them only in case or by a trailing
// blank and must be judged as different values.
constexpr char kIndices[] = "Specify indices";
constexpr char kContiguous[] = "Zero-based contiguous";
constexpr char kExtraPort[] = "Additional data port";
constexpr char kLastPort[] = "Last data port";

/// A selector block "B"; a null text leaves that parameter out.
json selector(const char* order, const char* inputs, const char* portForDefault, const char* diagnosticForDefault,
              std::int32_t attributeCode = 3, std::int32_t typeCode = 90) {
    // Starts as an empty object, so a block whose texts are all null still has a params entry,
    // only with nothing in it.
    json params = json::object();
    if (order) params["DataPortOrder"] = order;
    if (inputs) params["Inputs"] = inputs;
    if (portForDefault) params["DataPortForDefault"] = portForDefault;
    if (diagnosticForDefault) params["DiagnosticForDefault"] = diagnosticForDefault;
    return {{"name", "B"},     {"type", "Selector"},          {"typeCode", typeCode},
            {"params", params}, {"attributeCode", attributeCode}};
}

// A set suffices because each rule is run by itself and gives one record at most; an empty set
// means that all three must stay silent.
struct SelectorCase {
    const char* label;
    json block;
    std::set<std::string> reportedBy;  // rule keys
};

// Rule A reports when the order is not exactly "Specify indices" and Inputs is exactly "1"; " 1"
// and "1 " pass. Rule C applies only to that exact order and gives one record if the port or the
// diagnostic is wrong, even if both are. Rule B accepts the codes 3, 5 and 7 and reports the
// others listed, 9 and -3 among them. With type code 91 or 104 no rule reports. The two Without
// rows of type 90 leave out a text that no rule needs for that order.
const SelectorCase kSelectorCases[] = {
    {"Clean", selector(kIndices, "1", kExtraPort, "None"), {}},
    {"ContiguousSingleInput", selector(kContiguous, "1", kExtraPort, "None"), {"jc_0630_a"}},
    {"OtherOrderSingleInput", selector("One-based contiguous", "1", kLastPort, "Error"), {"jc_0630_a"}},
    {"ContiguousTwoInputs", selector(kContiguous, "2", kExtraPort, "None"), {}},
    {"ContiguousBlankBeforeOne", selector(kContiguous, " 1", kExtraPort, "None"), {}},
    {"ContiguousOneAndBlank", selector(kContiguous, "1 ", kExtraPort, "None"), {}},
    {"IndicesOtherDiagnostic", selector(kIndices, "2", kExtraPort, "Warning"), {"jc_0630_c"}},
    {"IndicesLowerCaseNone", selector(kIndices, "2", kExtraPort, "none"), {"jc_0630_c"}},
    {"IndicesOtherPort", selector(kIndices, "2", kLastPort, "None"), {"jc_0630_c"}},
    {"IndicesPortWithBlank", selector(kIndices, "2", "Additional data port ", "None"), {"jc_0630_c"}},
    {"IndicesBothWrong", selector(kIndices, "2", kLastPort, "Error"), {"jc_0630_c"}},
    {"ContiguousDefaultCaseIgnored", selector(kContiguous, "3", kLastPort, "Error"), {}},
    {"LowerCaseIndicesAreNotIndices", selector("specify indices", "1", kLastPort, "Error"), {"jc_0630_a"}},
    {"IndicesWithBlankAreNotIndices", selector("Specify indices ", "1", kLastPort, "Error"), {"jc_0630_a"}},
    {"IndicesWithoutInputs", selector(kIndices, nullptr, kExtraPort, "None"), {}},
    {"ContiguousWithoutDefaultCase", selector(kContiguous, "2", nullptr, nullptr), {}},
    {"AttributeCode5", selector(kIndices, "1", kExtraPort, "None", 5), {}},
    {"AttributeCode7", selector(kIndices, "1", kExtraPort, "None", 7), {}},
    {"AttributeCode0", selector(kIndices, "1", kExtraPort, "None", 0), {"jc_0630_b"}},
    {"AttributeCode1", selector(kIndices, "1", kExtraPort, "None", 1), {"jc_0630_b"}},
    {"AttributeCode2", selector(kIndices, "1", kExtraPort, "None", 2), {"jc_0630_b"}},
    {"AttributeCode4", selector(kIndices, "1", kExtraPort, "None", 4), {"jc_0630_b"}},
    {"AttributeCode6", selector(kIndices, "1", kExtraPort, "None", 6), {"jc_0630_b"}},
    {"AttributeCode8", selector(kIndices, "1", kExtraPort, "None", 8), {"jc_0630_b"}},
    {"AttributeCode9", selector(kIndices, "1", kExtraPort, "None", 9), {"jc_0630_b"}},
    {"AttributeCodeNegative", selector(kIndices, "1", kExtraPort, "None", -3), {"jc_0630_b"}},
    {"SingleInputAndAttributeCode", selector(kContiguous, "1", kLastPort, "Error", 4), {"jc_0630_a", "jc_0630_b"}},
    {"OtherTypeSameValues", selector(kContiguous, "1", kLastPort, "Error", 0, 91), {}},
    {"OtherTypeWithoutParameters", selector(nullptr, nullptr, nullptr, nullptr, 0, 104), {}},
};

class JC_0630Cases : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(JC_0630Cases, EachRuleReportsItsOwnSetUp) {
    const SelectorCase& c = GetParam();
    const auto model = kxtest::modelOf({c.block});
    const VKBlock* subject = kxtest::block(*model, "m/B");
    JC_0630_A ruleA;
    JC_0630_B ruleB;
    JC_0630_C ruleC;

    // All three rules see the same block, so a row also proves that the rules it does not name
    // stay silent.
    for (edittimecheck::CheckBase* rule : {static_cast<edittimecheck::CheckBase*>(&ruleA),
                                           static_cast<edittimecheck::CheckBase*>(&ruleB),
                                           static_cast<edittimecheck::CheckBase*>(&ruleC)}) {
        // The rule's own key drives the rest of the loop: it is looked up in the expected set and
        // then builds the message ids, such as "Pravix:orvik:jc_0630_a_warn".
        const std::string key = rule->subCheckId;
        SCOPED_TRACE(key);
        const bool reported = c.reportedBy.count(key) > 0;
        const kxtest::CheckOutcome outcome = kxtest::runCheck(*rule, subject);
        EXPECT_EQ(outcome.answer, !reported);
        ASSERT_EQ(outcome.records.size(), reported ? 1u : 0u);
        if (!reported) continue;
        const auto& record = *outcome.records.front();
        // The three rules share this check id, so the result id and the algorithm id are what
        // identify the rule.
        EXPECT_EQ(record.checkId(), "morvane.orvik.jc_0630");
        EXPECT_EQ(record.resultId(), key);
        EXPECT_EQ(kxtest::narrow(record.checkAlgoId()), key);
        EXPECT_TRUE(record.resultHostFlag);
        EXPECT_EQ(record.checkStatus(), 4);
        EXPECT_EQ(record.description(), kxtest::messageText("Pravix:orvik:" + key + "_description"));
        EXPECT_EQ(record.statusText(), kxtest::messageText("Pravix:orvik:" + key + "_warn"));
        EXPECT_EQ(record.recAction(), kxtest::messageText("Pravix:orvik:" + key + "_rec_action"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, JC_0630Cases, ::testing::ValuesIn(kSelectorCases),
                         [](const auto& info) { return std::string(info.param.label); });

using JC_0630Test = kxtest::BlockCheckTest;

// The three parts share one service. The two failing runs must leave it empty, so that the single
// entry counted at the end can only come from rule B.
TEST_F(JC_0630Test, RulesReadOnlyTheParametersTheyNeed) {
    auto service = std::make_shared<edittimecheck::CheckService>();
    // With an order other than specified indices rule A needs Inputs, and its absence is an error.
    // The table's IndicesWithoutInputs row shows the opposite case, where the text is not needed.
    const auto withoutInputs = kxtest::modelOf({selector(kContiguous, nullptr, kExtraPort, "None")});
    JC_0630_A ruleA;
    EXPECT_THROW(ruleA.checkBlock(service, kxtest::block(*withoutInputs, "m/B")), kxhost::HostError);

    // The port is the right one, so rule C cannot decide without the diagnostic, which is missing.
    const auto withoutDiagnostic = kxtest::modelOf({selector(kIndices, "2", kExtraPort, nullptr)});
    JC_0630_C ruleC;
    EXPECT_THROW(ruleC.checkBlock(service, kxtest::block(*withoutDiagnostic, "m/B")), kxhost::HostError);
    EXPECT_TRUE(service->getViolationDB()->entries().empty());

    // Rule B works from the attribute code alone: code 0 is reported although the block has no
    // parameter texts.
    const auto withoutParameters = kxtest::modelOf({selector(nullptr, nullptr, nullptr, nullptr, 0)});
    JC_0630_B ruleB;
    // False is the answer for a reported block, so this line and the count below describe the same
    // finding.
    EXPECT_FALSE(ruleB.checkBlock(service, kxtest::block(*withoutParameters, "m/B")));
    EXPECT_EQ(service->getViolationDB()->entries().size(), 1u);
}

TEST_F(JC_0630Test, BlocksOutsideTheScopeAreNotReported) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.orvik.jc_0630":{"inputParameters":[],"scope":{"exclude":["m/B"]}}}}})");
    // In scope, this block would be reported by rule A for its single input and by rule B for code
    // 0. Rule C would be silent anyway, because the order is not the specified indices.
    const auto model = kxtest::modelOf({selector(kContiguous, "1", kLastPort, "Error", 0)});
    JC_0630_A ruleA;
    JC_0630_B ruleB;
    JC_0630_C ruleC;
    for (edittimecheck::CheckBase* rule : {static_cast<edittimecheck::CheckBase*>(&ruleA),
                                           static_cast<edittimecheck::CheckBase*>(&ruleB),
                                           static_cast<edittimecheck::CheckBase*>(&ruleC)}) {
        const kxtest::CheckOutcome outcome = kxtest::runCheck(*rule, kxtest::block(*model, "m/B"));
        EXPECT_TRUE(outcome.answer) << rule->subCheckId;
        EXPECT_TRUE(outcome.records.empty()) << rule->subCheckId;
    }
}

// The position in values matters: entries 0, 1 and 2 belong to the rules a, b and c. Unlike the
// texts of selector, they must not be null, as they are pasted into the configuration untested.
struct SwitchCase {
    const char* label;
    const char* values[3];  // JSON value lists of jc_0630_a, _b, _c
    std::vector<std::string> keys;
};

// A rule is on only if the first list entry is exactly "true". So ["true","x"] is on, while
// "TRUE", "true " with a blank, "yes" and an empty list are off.
const SwitchCase kSwitchCases[] = {
    {"AAndC", {R"(["true"])", "[]", R"(["true"])"}, {"jc_0630_a", "jc_0630_c"}},
    {"All", {R"(["true"])", R"(["true"])", R"(["true"])"}, {"jc_0630_a", "jc_0630_b", "jc_0630_c"}},
    {"OnlyB", {R"(["false"])", R"(["true","x"])", R"(["TRUE"])"}, {"jc_0630_b"}},
    {"None", {"[]", R"(["yes"])", R"(["true "])"}, {}},
};

class JC_0630Switches : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(JC_0630Switches, GetChecksMakesTheRulesSwitchedOnInOrder) {
    const SwitchCase& c = GetParam();
    const char* keys[] = {"jc_0630_a", "jc_0630_b", "jc_0630_c"};
    std::string parameters;
    for (int i = 0; i < 3; ++i) {
        // All three parameters are written, so the index alone decides on the comma. The leading
        // std::string makes the plus signs join text; two plain C strings could not be added.
        parameters += std::string(i ? "," : "") + R"({"name":")" + keys[i] + R"(","value":)" + c.values[i] + "}";
    }
    const kxtest::ScopedConfiguration configuration(
        R"({"configurations":{"0":{"morvane.orvik.jc_0630":{"inputParameters":[)" + parameters + "]}}}}");

    JC_0630 parent;
    std::vector<std::string> made;
    // The loop keeps the returned list alive only while it runs, so just the keys are copied out
    // for the comparison.
    for (const auto& check : parent.getChecks(vkcheck::config::CONFIGTYPE{0})) {
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->getCheckId(), "morvane.orvik.jc_0630");
        made.push_back(check->subCheckId);
    }
    // Comparing lists checks the order as well: with a and c on, the result must be a then c, with
    // no gap or null for b.
    EXPECT_EQ(made, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Configurations, JC_0630Switches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
