/*
 * Runs the two rules of JC_0610 on the Inputs text of operator blocks and checks what each
 * reports, as a fresh object and as a clone. Rule A looks at how the text begins, while rule B
 * judges the text as a whole, so one text can be reported by both, by one or by neither. Further
 * tests cover type and scope, reloading the customization, a missing Inputs text and the
 * diagnostic. The last table has the parent JC_0610 create the rules that a configuration switches
 * on.
 */
#include "checks/blocks/JC_0610.hpp"

#include <memory>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"

namespace {

using kxtest::json;
using vkcheck_stelm::JC_0610;
using vkcheck_stelm::JC_0610_A;
using vkcheck_stelm::JC_0610_B;

// The default type code 104 is the one the rules judge; the type test passes 105 to get a block
// with the same text that must be left alone.
json operatorBlock(const std::string& inputs, std::int32_t typeCode = 104) {
    return {{"type", "Combine"}, {"typeCode", typeCode}, {"params", {{"Inputs", inputs}}}};
}

// The expectations are held per rule, since a text such as "///" has to be reported by both.
struct InputsCase {
    const char* label;
    std::string inputs;
    bool reportedByA;
    bool reportedByB;
};

// Long enough that a matcher which recurses per character overflows the stack.
constexpr std::size_t kLong = 1000000;

std::string repeated(const std::string& unit, std::size_t length) {
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() < length) text += unit;
    return text;
}

const InputsCase kInputsCases[] = {
    {"DivideThenMultiply", "/*", true, false},
    {"MultiplyThenDivide", "*/", false, false},
    {"Two", "2", false, false},
    {"One", "1", false, false},
    {"Three", "3", false, true},
    {"Ten", "10", false, true},
    {"ZeroTwo", "02", false, true},
    {"ZeroOne", "01", false, true},
    {"ZeroZeroTwo", "002", false, true},
    {"Zero", "0", false, true},
    {"ThreeStars", "***", false, true},
    {"StarSlashStar", "*/*", false, true},
    {"StarStarSlash", "**/", false, true},
    {"TwoStars", "**", false, false},
    {"OneStar", "*", false, false},
    {"StarSlashStarSlash", "*/*/", false, true},
    {"OneSlash", "/", true, false},
    {"ThreeSlashes", "///", true, true},
    {"SlashStarStar", "/**", true, true},
    {"LeadingBlank", " /*", false, false},
    {"BlankAmongOperators", "*/ *", false, false},
    {"BlankBeforeRun", " ***", false, false},
    {"RunThenDigit", "***2", false, false},
    {"SlashRunThenLetter", "///x", true, false},
    {"BlankAfterNumber", "3 ", false, false},
    {"DigitsAndOperators", "2*", false, false},
    {"SlashThenDigit", "/2", true, false},
    {"OtherCharacters", "abc", false, false},
    {"Empty", "", false, false},
    {"NumberThenLineBreak", "3\n", false, false},
    {"LineBreakThenNumber", "\n3", false, false},
    {"RunThenLineBreak", "***\n", false, false},
    {"LineBreakInRun", "**\n**", false, false},
    {"NumberWithNul", std::string("3\0" "4", 3), false, false},
    {"FullWidthDigit", "\xEF\xBC\x93", false, false},
    {"ArabicIndicDigits", "\xD9\xA3\xD9\xA4", false, false},
    {"LongStarRun", std::string(kLong, '*'), false, true},
    {"LongSlashRun", std::string(kLong, '/'), true, true},
    {"LongMixedRun", repeated("*/", kLong), false, true},
    {"LongNumber", std::string(kLong, '7'), false, true},
    {"LongOnes", std::string(kLong, '1'), false, true},
    {"LongRunThenBlank", std::string(kLong, '*') + " ", false, false},
    {"LongNumberThenStar", std::string(kLong, '9') + "*", false, false},
    {"BlankThenLongNumber", " " + std::string(kLong, '9'), false, false},
};

/// Both rules judge every text; each case also runs on clones of the rules.
class JC_0610Inputs : public kxtest::BlockCheckTest,
                      public ::testing::WithParamInterface<std::tuple<InputsCase, bool>> {};

TEST_P(JC_0610Inputs, EachRuleReportsItsOwnTexts) {
    const auto& [c, onClone] = GetParam();
    const auto model = kxtest::modelWith(operatorBlock(c.inputs));
    const VKBlock* subject = kxtest::block(*model, "m/B");

    JC_0610_A ruleA;
    JC_0610_B ruleB;
    const std::unique_ptr<edittimecheck::CheckBase> cloneA(ruleA.clone()), cloneB(ruleB.clone());
    // Bundles each rule with its key and its expectation so that one loop can judge both. The
    // member is a reference to the base class, so the conditional below picks the original or the
    // clone without copying it.
    const struct {
        edittimecheck::CheckBase& rule;
        const char* key;
        bool reported;
    } rules[] = {{onClone ? *cloneA : ruleA, "jc_0610_a", c.reportedByA}, {onClone ? *cloneB : ruleB, "jc_0610_b", c.reportedByB}};

    for (const auto& r : rules) {
        SCOPED_TRACE(r.key);
        const kxtest::CheckOutcome outcome = kxtest::runCheck(r.rule, subject);
        EXPECT_EQ(outcome.answer, !r.reported);
        ASSERT_EQ(outcome.records.size(), r.reported ? 1u : 0u);
        // Goes on to the next rule instead of returning, because the second one must still be
        // judged when the first is silent.
        if (!r.reported) continue;
        const auto& record = *outcome.records.front();
        // Both rules share one check id; only the result id and the algorithm id tell them apart,
        // and both of these hold the rule's key.
        EXPECT_EQ(record.checkId(), "morvane.orvik.jc_0610");
        EXPECT_EQ(record.resultId(), r.key);
        EXPECT_EQ(kxtest::narrow(record.checkAlgoId()), r.key);
        EXPECT_TRUE(record.resultHostFlag);
        EXPECT_EQ(record.checkStatus(), 4);
        EXPECT_EQ(record.handle(), subject->getHandle());
        // For rule A this gives "Pravix:orvik:jc_0610_a_", to which the three text names are
        // added.
        const std::string prefix = std::string("Pravix:orvik:") + r.key + "_";
        EXPECT_EQ(record.description(), kxtest::messageText(prefix + "description"));
        EXPECT_EQ(record.statusText(), kxtest::messageText(prefix + "warn"));
        EXPECT_EQ(record.recAction(), kxtest::messageText(prefix + "rec_action"));
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, JC_0610Inputs, ::testing::Combine(::testing::ValuesIn(kInputsCases), ::testing::Bool()),
                         [](const auto& info) {
                             // The label alone would occur twice, once for the original and once
                             // for the clone, and test names must not repeat.
                             return std::string(std::get<0>(info.param).label) +
                                    (std::get<1>(info.param) ? "OnClone" : "");
                         });

using JC_0610Test = kxtest::BlockCheckTest;

TEST_F(JC_0610Test, OtherTypesAndBlocksOutOfScopeAreNotReported) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.orvik.jc_0610":{"inputParameters":[],"scope":{"exclude":["m/Old"]}}}}})");
    // The text "///" is reported by both rules when type and scope fit, so silence here is due to
    // the excluded path for one block and to type code 105 for the other.
    json old = operatorBlock("///");
    old["name"] = "Old";
    json otherType = operatorBlock("///", 105);
    otherType["name"] = "Other";
    const auto model = kxtest::modelOf({old, otherType});

    JC_0610_A ruleA;
    JC_0610_B ruleB;
    // The two classes differ, so both pointers are cast to the base class to give the list one
    // element type.
    for (edittimecheck::CheckBase* rule : {static_cast<edittimecheck::CheckBase*>(&ruleA),
                                           static_cast<edittimecheck::CheckBase*>(&ruleB)}) {
        for (const char* path : {"m/Old", "m/Other"}) {
            const kxtest::CheckOutcome outcome = kxtest::runCheck(*rule, kxtest::block(*model, path));
            EXPECT_TRUE(outcome.answer) << path;
            EXPECT_TRUE(outcome.records.empty()) << path;
        }
    }
}

// One rule object is kept throughout, to show that its scope follows the configuration type last
// read. Type 0 holds nothing for this check; type 1 excludes the block.
TEST_F(JC_0610Test, ReadCustomizationReappliesTheScopeOfTheGivenType) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{},"1":{
        "morvane.orvik.jc_0610":{"inputParameters":[],"scope":{"exclude":["m/B"]}}}}})");
    const auto model = kxtest::modelWith(operatorBlock("/"));
    JC_0610_A rule;
    // Before readCustomization is called, the rule must not apply the exclusion of type 1.
    EXPECT_EQ(kxtest::runCheck(rule, kxtest::block(*model, "m/B")).records.size(), 1u);
    rule.readCustomization(vkcheck::config::CONFIGTYPE{1});
    EXPECT_TRUE(kxtest::runCheck(rule, kxtest::block(*model, "m/B")).records.empty());
    // Going back to type 0 has to drop the earlier exclusion, not add to it, so the same block is
    // reported again.
    rule.readCustomization(vkcheck::config::CONFIGTYPE{0});
    EXPECT_EQ(kxtest::runCheck(rule, kxtest::block(*model, "m/B")).records.size(), 1u);
}

TEST_F(JC_0610Test, AnOperatorBlockWithoutInputsIsAHostError) {
    // The type code fits but there is no params object, so both rules must throw and not treat the
    // text as empty, which would pass unreported.
    const auto model = kxtest::modelWith({{"type", "Combine"}, {"typeCode", 104}});
    JC_0610_A ruleA;
    JC_0610_B ruleB;
    auto service = std::make_shared<edittimecheck::CheckService>();
    EXPECT_THROW(ruleA.checkBlock(service, kxtest::block(*model, "m/B")), kxhost::HostError);
    EXPECT_THROW(ruleB.checkBlock(service, kxtest::block(*model, "m/B")), kxhost::HostError);
}

// The switch values are JSON text that is pasted into the configuration as it stands, so they must
// be valid JSON lists.
struct SwitchCase {
    const char* label;
    const char* switchA;  // JSON value list of "jc_0610_a"; null: parameter absent
    const char* switchB;
    std::vector<std::string> keys;
};

// Only the first list entry counts, and it must be exactly "true": ["true","false"] switches a
// rule on, while ["false","true"], ["True"], ["1"] and an empty list leave it off. A parameter
// that is absent counts as off too.
const SwitchCase kSwitchCases[] = {
    {"OnlyA", R"(["true"])", R"(["false"])", {"jc_0610_a"}},
    {"Both", R"(["true"])", R"(["true"])", {"jc_0610_a", "jc_0610_b"}},
    {"OnlyB", R"([])", R"(["true","false"])", {"jc_0610_b"}},
    {"CapitalisedIsOff", R"(["True"])", R"(["true"])", {"jc_0610_b"}},
    {"EmptyListIsOff", R"([])", R"([])", {}},
    {"LaterTrueIsIgnored", R"(["false","true"])", R"(["1"])", {}},
    {"AbsentIsOff", nullptr, R"(["true"])", {"jc_0610_b"}},
};

class JC_0610Switches : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(JC_0610Switches, GetChecksMakesTheRulesSwitchedOn) {
    const SwitchCase& c = GetParam();
    std::string parameters;
    // Each pair deduces to two plain C strings, so the list has one element type and a null value
    // can be tested in the loop.
    for (const auto& [key, value] : {std::pair{"jc_0610_a", c.switchA}, std::pair{"jc_0610_b", c.switchB}}) {
        if (value == nullptr) continue;
        // The comma depends on what has been written and not on the position: in the AbsentIsOff
        // row the first parameter is skipped, and a comma before the second would break the JSON.
        if (!parameters.empty()) parameters += ",";
        parameters += std::string(R"({"name":")") + key + R"(","value":)" + value + "}";
    }
    // The configuration must exist before getChecks is called below, since the switches are taken
    // from it.
    const kxtest::ScopedConfiguration configuration(
        R"({"configurations":{"0":{"morvane.orvik.jc_0610":{"inputParameters":[)" + parameters + "]}}}}");

    JC_0610 parent;
    const auto checks = parent.getChecks(vkcheck::config::CONFIGTYPE{0});
    std::vector<std::string> keys;
    for (const auto& check : checks) {
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->getCheckId(), "morvane.orvik.jc_0610");
        keys.push_back(check->subCheckId);
        // The key alone could be right on an object of the wrong class, so the dynamic type is
        // checked against it as well.
        const bool madeTheRightClass = check->subCheckId == "jc_0610_a"
                                           ? dynamic_cast<JC_0610_A*>(check.get()) != nullptr
                                           : dynamic_cast<JC_0610_B*>(check.get()) != nullptr;
        EXPECT_TRUE(madeTheRightClass) << check->subCheckId;
    }
    // Compares as a list, so rule A has to come before rule B when both are on.
    EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Configurations, JC_0610Switches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The record argument is null, so the texts must come from the rule itself; the ids asserted here
// carry the key of rule B.
TEST_F(JC_0610Test, RuleDiagnosticIsTheRulesDescriptionWithItsAction) {
    JC_0610_B rule;
    const json diagnostic = kxtest::parseDiagnostic(rule.getDiagnosticJSON(nullptr));
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["id"], "Pravix:orvik:jc_0610_b_description");
    ASSERT_EQ(diagnostic["items"][0]["causes"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["id"], "Pravix:orvik:jc_0610_b_rec_action");
}

}  // namespace
