/*
 * Tests how a composite check turns its table of rules into sub-checks. ProbeParent supplies a
 * small table whose factory returns probe rules, and JC_0610 serves as a parent with rules of its
 * own. Most tests install a configuration for the life of a scoped object, call getChecks, compare
 * the sub-check keys in order and then ask the parent whether a block is in its scope. The scope
 * answer depends on getChecks having run, so the order of those two calls matters. Configurations
 * are state shared between tests, which is why the fixture clears them before and after each one.
 */
#include "checks/common/CompositeCheck.hpp"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ProbeRule.hpp"
#include "support/HostFixture.hpp"
#include "checks/blocks/JC_0610.hpp"
#include "kxhost/Managers.hpp"

namespace {

using nlohmann::json;
using vkcheck::config::StringList;
using vkcheck_stelm::CompositeRule;
using vkcheck_stelm::kSwitchByName;

// The factory behind each row of ProbeParent: it hands on the parent's check ID and the row's key,
// and fixes the finding to false, so a probe's breaksRule answers false for any block.
std::shared_ptr<edittimecheck::CheckBase> makeProbe(const std::string& checkId, const CompositeRule<>& rule,
                                                    const vkcheck_stelm::NoSettings&) {
    return std::make_shared<kxtest::ProbeRule>(checkId, rule.key, false);
}

/// Four rules; the second is switched by position 1, the others by name.
class ProbeParent final : public vkcheck_stelm::CompositeCheck<ProbeParent, edittimecheck::CheckBase> {
public:
    // The diagnostic test finds the texts under this ID, for example as
    // Pravix:orvik:zz_0100_title.
    static constexpr char kGuidelineId[] = "zz_0100";
    static constexpr char kHelpTitleId[] = "morvane.orvik.zz_0100";
    // The order of the rows is the order of the sub-checks getChecks returns, and the tests
    // compare it exactly. Position 1 in the second row is answered by the parameter named p1.
    static constexpr std::array<CompositeRule<>, 4> kRules{{
        {"zz_0100_a", kSwitchByName, nullptr, makeProbe},
        {"zz_0100_b", 1, nullptr, makeProbe},
        {"zz_0100_c", kSwitchByName, nullptr, makeProbe},
        {"zz_0100_d", kSwitchByName, nullptr, makeProbe},
    }};
    // This is the ID under which the configurations below hold the parent's parameters and scope.
    ProbeParent() : CompositeCheck("morvane.orvik.zz_0100") {}
};

// A null sub-check becomes the text <null>, so a comparison fails with a readable list instead of
// dereferencing null.
std::vector<std::string> keysOf(const std::vector<std::shared_ptr<edittimecheck::CheckBase>>& checks) {
    std::vector<std::string> keys;
    for (const auto& check : checks) keys.push_back(check ? check->subCheckId : "<null>");
    return keys;
}

class CompositeTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::loadShippedCatalogs();
        kxhost::clearConfigurations();
    }
    void TearDown() override { kxhost::clearConfigurations(); }

    // Both blocks have the same type and code, so only their paths can make the scope tests answer
    // differently for them.
    std::unique_ptr<kxhost::Model> model = kxtest::model(
        R"({"name":"m","blocks":[{"name":"Old","type":"Probe","typeCode":42},{"name":"New","type":"Probe","typeCode":42}]})");
    // Points into the model, so it must be declared after it: members are initialised in the order
    // of their declaration.
    const VKBlock* old = kxtest::block(*model, "m/Old");
};

struct SwitchCase {
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    StringList values;
    bool on;
};

// Only the first text decides, and it must equal true in full: {true, false, ""} is on, {false,
// true} is off. The NUL case gives its length of 5, because a string built from the bare literal
// would stop before the NUL and equal true.
const SwitchCase kSwitchCases[] = {
    {"True", {u"true"}, true},
    {"TrueThenOthers", {u"true", u"false", u""}, true},
    {"Empty", {}, false},
    {"Capitalised", {u"True"}, false},
    {"UpperCase", {u"TRUE"}, false},
    {"TrailingBlank", {u"true "}, false},
    {"LeadingBlank", {u" true"}, false},
    {"Number", {u"1"}, false},
    {"EmptyText", {u""}, false},
    {"TrueOnlyLater", {u"false", u"true"}, false},
    {"TrueWithNul", {std::u16string(u"true\0", 5)}, false},
};

class Switches : public CompositeTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(Switches, OnlyAFirstTextOfExactlyTrueSwitchesARuleOn) {
    const SwitchCase& c = GetParam();
    EXPECT_EQ(vkcheck_stelm::isSwitchedOn(c.values), c.on);

    // The same list as the switch of a named rule and of a positioned one.
    json value = json::array();
    for (const auto& text : c.values) value.push_back(fl::i18n::to_string(text));
    // The key 0 matches the CONFIGTYPE{0} asked for below. Rule c is on in each case, which proves
    // that the configuration was read even when a and b are expected to be off. Rule d has no
    // parameter and must stay off.
    const json configuration = {{"configurations",
                                 {{"0",
                                   {{"morvane.orvik.zz_0100",
                                     {{"inputParameters",
                                       {{{"name", "zz_0100_a"}, {"value", value}},
                                        {{"name", "p1"}, {"value", value}},
                                        {{"name", "zz_0100_c"}, {"value", {"true"}}}}}}}}}}}};
    // A named object, since a temporary would be destroyed at the end of this statement, before
    // getChecks runs.
    const kxtest::ScopedConfiguration installed(configuration.dump());
    ProbeParent parent;
    // For the case Number, with the value 1, only zz_0100_c is left; for True the list is a, b and
    // c.
    const std::vector<std::string> expected =
        c.on ? std::vector<std::string>{"zz_0100_a", "zz_0100_b", "zz_0100_c"} : std::vector<std::string>{"zz_0100_c"};
    EXPECT_EQ(keysOf(parent.getChecks(vkcheck::config::CONFIGTYPE{0})), expected);
}

INSTANTIATE_TEST_SUITE_P(Values, Switches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(CompositeTest, EachCallMakesNewSubChecksOfTheParent) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{"morvane.orvik.jc_0610":{
        "inputParameters":[{"name":"jc_0610_a","value":["true"]},{"name":"jc_0610_b","value":["true"]}]}}}})");
    vkcheck_stelm::JC_0610 parent;
    const auto first = parent.getChecks(vkcheck::config::CONFIGTYPE{0});
    const auto second = parent.getChecks(vkcheck::config::CONFIGTYPE{0});
    // Fatal on a mismatch, because the loop and the casts below index both lists.
    ASSERT_EQ(keysOf(first), (std::vector<std::string>{"jc_0610_a", "jc_0610_b"}));
    ASSERT_EQ(keysOf(second), keysOf(first));
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i], second[i]);
        // The list holds the only reference, so the sub-checks are destroyed with it.
        EXPECT_EQ(first[i].use_count(), 1) << "the parent keeps no reference";
        EXPECT_EQ(first[i]->getCheckId(), "morvane.orvik.jc_0610");
    }
    // The keys alone would not show that each row made its own class.
    EXPECT_NE(dynamic_cast<vkcheck_stelm::JC_0610_A*>(first[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<vkcheck_stelm::JC_0610_B*>(first[1].get()), nullptr);
}

TEST_F(CompositeTest, TheScopeIsAppliedWhenNoRuleIsOn) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{"morvane.orvik.jc_0610":{
        "inputParameters":[{"name":"jc_0610_a","value":["false"]}],"scope":{"exclude":["m/Old"]}}}}})");
    vkcheck_stelm::JC_0610 parent;
    // Asked before getChecks on purpose: the same question turns false two lines further down,
    // once getChecks has applied the exclusion.
    EXPECT_TRUE(parent.doBlockAndCheckScopeSettingsMatch(old)) << "the constructor applies no scope";
    EXPECT_TRUE(parent.getChecks(vkcheck::config::CONFIGTYPE{0}).empty());
    EXPECT_FALSE(parent.doBlockAndCheckScopeSettingsMatch(old));
    // The block next to the excluded one stays in scope, so the exclusion is by path and not for
    // the whole model.
    EXPECT_TRUE(parent.doBlockAndCheckScopeSettingsMatch(kxtest::block(*model, "m/New")));
}

/// Every switch is on, but the third lookup fails.
class ThirdLookupFails : public vkcheck::config::Configuration {
public:
    const StringList& getInputParameterByIndex(const std::u16string& checkId, int) const override {
        return lookup(checkId);
    }
    const StringList& getInputParameterByName(const std::u16string& checkId, const std::u16string&) const override {
        return lookup(checkId);
    }
    const std::vector<std::string>& scopeExclusions(const std::string&) const override { return exclusions_; }

    // Mutable because the lookups are const methods. Lookups by name and by position share the one
    // counter.
    mutable int lookups = 0;

private:
    const StringList& lookup(const std::u16string& checkId) const {
        EXPECT_EQ(checkId, u"morvane.orvik.zz_0100");
        // Counts before it throws, so the counter stands at 3 if the rules end here and would
        // reach 4 if a fourth rule were tried.
        if (++lookups == 3) throw kxhost::HostError("lookup failed in the test", "kxtest:config:lookup");
        return on_;
    }
    // A member because lookup returns it by reference; a local list would be gone when the caller
    // reads it.
    StringList on_{u"true"};
    std::vector<std::string> exclusions_{"m/Old"};
};

// Row a is looked up by name and row b by position, both with success; row c throws. The exception
// does not leave getChecks, which returns the two sub-checks made so far.
TEST_F(CompositeTest, AFailingLookupEndsTheRulesKeepsWhatWasMadeAndAppliesTheScope) {
    // The test keeps its own pointer so that it can read the counter afterwards.
    const auto configuration = std::make_shared<ThirdLookupFails>();
    const kxtest::ScopedConfigurationObject installed(configuration);
    ProbeParent parent;
    EXPECT_EQ(keysOf(parent.getChecks(vkcheck::config::CONFIGTYPE{0})),
              (std::vector<std::string>{"zz_0100_a", "zz_0100_b"}));
    EXPECT_EQ(configuration->lookups, 3) << "the rule after the failure is not looked at";
    EXPECT_FALSE(parent.doBlockAndCheckScopeSettingsMatch(old));
}

class FailingManager : public vkcheck::config::ConfigurationManager {
public:
    std::shared_ptr<vkcheck::config::Configuration> getConfiguration(vkcheck::config::CONFIGTYPE) override {
        throw kxhost::HostError("no configuration in the test", "kxtest:config:manager");
    }
};

// Unlike a failing lookup, which getChecks absorbs, a failure of the manager itself passes through
// to the caller.
TEST_F(CompositeTest, AFailureToGetTheConfigurationReachesTheCaller) {
    vkcheck_stelm::JC_0610 parent;
    ProbeParent probe;
    // Installed after both parents are built, so only getChecks meets the failing manager.
    const auto previous = kxhost::replaceConfigurationManager(std::make_shared<FailingManager>());
    EXPECT_THROW(parent.getChecks(vkcheck::config::CONFIGTYPE{0}), kxhost::HostError);
    EXPECT_THROW(probe.getChecks(vkcheck::config::CONFIGTYPE{0}), kxhost::HostError);
    // Reached even when an expectation above fails, since EXPECT_THROW does not leave the test;
    // later tests therefore get the earlier manager back.
    kxhost::replaceConfigurationManager(previous);
}

TEST_F(CompositeTest, TheParentExaminesNoBlock) {
    ProbeParent parent;
    auto service = std::make_shared<edittimecheck::CheckService>();
    EXPECT_TRUE(parent.checkBlock(service, old));
    // A null block gets the same answer as a real one.
    EXPECT_TRUE(parent.checkBlock(service, nullptr));
    EXPECT_TRUE(service->getViolationDB()->entries().empty());
    EXPECT_EQ(parent.getCheckKind(), 3);
    const auto help = parent.getHelp(nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->getScopeId(), "pv.kx.orvik");
    EXPECT_EQ(help->getTitleId(), "morvane.orvik.zz_0100");
}

TEST_F(CompositeTest, TheDiagnosticIsTheTitleCausedByTheDescription) {
    const kxtest::ScopedMessage title("Pravix:orvik:zz_0100_title", u"Title text");
    const kxtest::ScopedMessage description("Pravix:orvik:zz_0100_description", u"Description text");
    ProbeParent parent;
    const json diagnostic = kxtest::parseDiagnostic(parent.getDiagnosticJSON(nullptr));
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["id"], "Pravix:orvik:zz_0100_title");
    EXPECT_EQ(diagnostic["items"][0]["message"], "Title text");
    ASSERT_EQ(diagnostic["items"][0]["causes"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["id"], "Pravix:orvik:zz_0100_description");
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["message"], "Description text");

    {
        // An empty text counts as no text: the title stays as the only item, without causes.
        const kxtest::ScopedMessage noDescription("Pravix:orvik:zz_0100_description", u"");
        const json bare = kxtest::parseDiagnostic(parent.getDiagnosticJSON(nullptr));
        ASSERT_EQ(bare["items"].size(), 1u);
        EXPECT_TRUE(bare["items"][0]["causes"].empty());
    }
    // Without a title there is no item at all, as the description appears only as a cause of the
    // title.
    const kxtest::ScopedMessage noTitle("Pravix:orvik:zz_0100_title", u"");
    EXPECT_TRUE(kxtest::parseDiagnostic(parent.getDiagnosticJSON(nullptr))["items"].empty());
}

}  // namespace
