// jc_0201, jc_0211 and jc_0231: the sub-checks their configuration switches
// on, the order of the reads, failures while reading, and a walk through the
// host's check session.

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostFixture.hpp"
#include "checks/naming/JC_0201.hpp"
#include "checks/naming/JC_0211.hpp"
#include "checks/naming/JC_0231.hpp"
#include "checks/naming/SubsystemNamingChecks.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/HostError.hpp"

namespace {

using namespace vkcheck_stelm;
using namespace kxtest;
using vkcheck::config::Configuration;
using vkcheck::config::StringList;
using Checks = std::vector<std::shared_ptr<edittimecheck::CheckBase>>;

// Patterns of the rules a to e in that order: a character other than a letter, digit or
// underscore, a digit in front, an underscore in front, an underscore at the end, two underscores
// in a row. Index i belongs to letter i of kLetters. The sixth letter, f, is the keyword rule and
// has no entry here.
const std::vector<std::string> kPatterns = {"[^a-z_A-Z_0-9]", "^[0-9]", "^_", "_$", "[_][_]"};
const char kLetters[] = "abcdef";

// Keeps the order of the checks, so a comparison with keysFor tests the order as well as the set.
std::vector<std::string> keysOf(const Checks& checks) {
    std::vector<std::string> keys;
    for (const auto& check : checks) keys.push_back(check->subCheckId);
    return keys;
}

// Builds the expected sub-check ids: "jc_0211" with "ce" gives jc_0211_c and jc_0211_e. An empty
// string of letters gives an empty list, which stands for no rules or no violations.
std::vector<std::string> keysFor(const std::string& guideline, const std::string& letters) {
    std::vector<std::string> keys;
    for (char letter : letters) keys.push_back(guideline + "_" + letter);
    return keys;
}

/// The rule switches by name, each "true".
json switchesByName(const std::vector<std::string>& keys) {
    json parameters = json::array();
    // The inner braces make "value" an array with one string. A key that is not listed has no
    // entry at all, which is how a rule stays switched off.
    for (const std::string& key : keys) parameters.push_back({{"name", key}, {"value", {"true"}}});
    return parameters;
}

/// A configuration that records its lookups and can fail one of them.
class WatchedConfiguration : public Configuration {
public:
    // Every lookup that does not fail answers with everyValue. The positions read in these tests
    // run from 1 to 7, so a failing position of -1 lets them all succeed.
    WatchedConfiguration(StringList everyValue, int failingPosition, std::vector<std::string> excluded)
        : everyValue_(std::move(everyValue)), failingPosition_(failingPosition), excluded_(std::move(excluded)) {}

    const StringList& getInputParameterByIndex(const std::u16string& checkId, int index) const override {
        // The lookup is recorded before the throw below, so a failed read still counts among the
        // positions.
        checkIds.push_back(fl::i18n::to_string(checkId));
        positions.push_back(index);
        if (index == failingPosition_) throw kxhost::HostError("the configuration store is unavailable");
        // Hands out a reference to a member, so the configuration has to outlive the use of the
        // result.
        return everyValue_;
    }
    const StringList& getInputParameterByName(const std::u16string& checkId, const std::u16string& name) const override {
        checkIds.push_back(fl::i18n::to_string(checkId));
        names.push_back(fl::i18n::to_string(name));
        return everyValue_;
    }
    // The exclusions do not depend on the check id and do not fail, so the scope can be tested
    // apart from a failing parameter read.
    const std::vector<std::string>& scopeExclusions(const std::string&) const override { return excluded_; }

    // The lookups are const in the interface, so the logs have to be mutable. The tests keep their
    // own shared pointer to the object and read the logs after getChecks.
    mutable std::vector<std::string> checkIds;
    mutable std::vector<int> positions;
    mutable std::vector<std::string> names;

private:
    StringList everyValue_;
    int failingPosition_;
    std::vector<std::string> excluded_;
};

class NamingGuidelinesTest : public ::testing::Test {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }
};

TEST_F(NamingGuidelinesTest, Jc0201MakesTheSwitchedRulesWithTheirPatternsInRuleOrder) {
    // Position 1 switches rule a and position 6 rule f. Position 7 has no value here, which leaves
    // virtual subsystems out.
    const kxtest::ScopedConfiguration configuration(configurationOf(
        "morvane.orvik.jc_0201", positionalParameters({{1, {"true"}}, {6, {"true"}}}, 8)));
    const Checks checks = JC_0201().getChecks(vkcheck::config::CONFIGTYPE{0});

    ASSERT_EQ(keysOf(checks), (std::vector<std::string>{"jc_0201_a", "jc_0201_f"}));
    // The pointer casts give null for a wrong class, which the assertions below catch before use.
    // The reference cast in the loop would throw std::bad_cast instead.
    const auto* pattern = dynamic_cast<const SubsystemNamingRegexCheck*>(checks[0].get());
    const auto* keyword = dynamic_cast<const SubsystemNamingKeywordCheck*>(checks[1].get());
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(keyword, nullptr);
    EXPECT_EQ(pattern->pattern(), "[^a-z_A-Z_0-9]");
    EXPECT_FALSE(pattern->includesVirtualSubsystems());
    EXPECT_FALSE(keyword->includesVirtualSubsystems());
    for (const auto& check : checks) {
        const auto& rule = dynamic_cast<const NamingRuleCheck&>(*check);
        EXPECT_EQ(rule.getCheckId(), "morvane.orvik.jc_0201");
        // Each rule uses its own key as short id, so it has messages of its own. By the mixin's id
        // form, rule a looks under Pravix:orvik:jc_0201_a_description.
        EXPECT_EQ(rule.checkShortId, rule.subCheckId);
        EXPECT_EQ(rule.messageCatalogId, "Pravix:orvik");
    }
}

TEST_F(NamingGuidelinesTest, Jc0201Position7DecidesVirtualSubsystemsForEveryRule) {
    // The first value alone decides, and it must be exactly "true": {"true", "false"} includes
    // virtual subsystems, while "True", "1" and an empty list do not.
    const struct {
        std::vector<std::string> value;
        bool included;
    } cases[] = {{{}, false}, {{"true"}, true}, {{"True"}, false}, {{"true", "false"}, true}, {{"1"}, false}};
    for (const auto& c : cases) {
        // An empty list has no front element to read, so it gets a label of its own.
        SCOPED_TRACE(c.value.empty() ? std::string("empty") : c.value.front());
        // Switching on rules 2 and 6 gives one pattern check and one keyword check, at indexes 0
        // and 1, so both classes are seen to receive the value.
        const kxtest::ScopedConfiguration configuration(configurationOf(
            "morvane.orvik.jc_0201", positionalParameters({{2, {"true"}}, {6, {"true"}}, {7, c.value}}, 8)));
        const Checks checks = JC_0201().getChecks(vkcheck::config::CONFIGTYPE{0});
        ASSERT_EQ(checks.size(), 2u);
        EXPECT_EQ(dynamic_cast<const SubsystemNamingRegexCheck&>(*checks[0]).includesVirtualSubsystems(), c.included);
        EXPECT_EQ(dynamic_cast<const SubsystemNamingKeywordCheck&>(*checks[1]).includesVirtualSubsystems(),
                  c.included);
    }
}

TEST_F(NamingGuidelinesTest, Jc0201ReadsPosition7FirstThenPositions1To6) {
    auto configuration = std::make_shared<WatchedConfiguration>(StringList{u"true"}, -1, std::vector<std::string>{});
    const kxtest::ScopedConfigurationObject installed(configuration);
    const Checks checks = JC_0201().getChecks(vkcheck::config::CONFIGTYPE{0});

    // Position 7 comes first because its value goes into every rule made afterwards. Moving this
    // read changes which rules survive a failure, as the next test shows.
    EXPECT_EQ(configuration->positions, (std::vector<int>{7, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(configuration->names.empty());
    // One entry for each of the seven reads, all under the guideline's id and none under the id of
    // a rule.
    EXPECT_EQ(configuration->checkIds, std::vector<std::string>(7, "morvane.orvik.jc_0201"));
    EXPECT_EQ(keysOf(checks), keysFor("jc_0201", kLetters));
}

TEST_F(NamingGuidelinesTest, Jc0201FailingReadKeepsTheRulesMadeBeforeItAndStillAppliesTheScope) {
    const struct {
        int failingPosition;
        // A failure at position 7 or 1 comes before any rule is made. At position 4 the reads 1, 2
        // and 3 have already made a, b and c, and e and f are not tried after it.
        std::string madeRules;
    } cases[] = {{7, ""}, {1, ""}, {4, "abc"}};
    const auto model = modelOf(json::array({blockJson("Hidden", "Group", 139)}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failingPosition);
        auto configuration = std::make_shared<WatchedConfiguration>(StringList{u"true"}, c.failingPosition,
                                                                    std::vector<std::string>{pathOf("Hidden")});
        const kxtest::ScopedConfigurationObject installed(configuration);
        JC_0201 parent;
        // Before getChecks has read the settings the block counts as in scope. Without this check,
        // the false result at the end would not prove that getChecks applied the exclusion.
        ASSERT_TRUE(parent.doBlockAndCheckScopeSettingsMatch(firstBlock(*model)));
        // The HostError of the lookup does not leave getChecks; the caller gets the shorter list.
        EXPECT_EQ(keysOf(parent.getChecks(vkcheck::config::CONFIGTYPE{0})), keysFor("jc_0201", c.madeRules));
        EXPECT_FALSE(parent.doBlockAndCheckScopeSettingsMatch(firstBlock(*model)));
    }
}

TEST_F(NamingGuidelinesTest, Jc0211AndJc0231SwitchEachRuleByItsKey) {
    for (const std::string guideline : {"jc_0211", "jc_0231"}) {
        SCOPED_TRACE(guideline);
        auto configuration = std::make_shared<WatchedConfiguration>(StringList{u"true"}, -1, std::vector<std::string>{});
        const kxtest::ScopedConfigurationObject installed(configuration);
        // The parent is a temporary that is gone after this statement. The sub-checks stay usable
        // because the returned list shares their ownership.
        const Checks checks = guideline == "jc_0211" ? JC_0211().getChecks(vkcheck::config::CONFIGTYPE{0})
                                                     : JC_0231().getChecks(vkcheck::config::CONFIGTYPE{0});
        // These two guidelines look up a name for each rule, in letter order, and use no position
        // at all, unlike jc_0201.
        EXPECT_EQ(configuration->names, keysFor(guideline, kLetters));
        EXPECT_TRUE(configuration->positions.empty());
        EXPECT_EQ(configuration->checkIds, std::vector<std::string>(6, "morvane.orvik." + guideline));
        EXPECT_EQ(keysOf(checks), keysFor(guideline, kLetters));
    }
}

TEST_F(NamingGuidelinesTest, Jc0211WithOnlyRuleEMakesOneDoubleUnderscoreRule) {
    // The other five keys are absent, so they must count as off. Rule e is the fifth, hence the
    // double underscore pattern.
    const kxtest::ScopedConfiguration configuration(
        configurationOf("morvane.orvik.jc_0211", switchesByName({"jc_0211_e"})));
    const Checks checks = JC_0211().getChecks(vkcheck::config::CONFIGTYPE{0});
    ASSERT_EQ(checks.size(), 1u);
    const auto* rule = dynamic_cast<const PortNamingRegexCheck*>(checks[0].get());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->pattern(), "[_][_]");
    EXPECT_EQ(rule->subCheckId, "jc_0211_e");
    EXPECT_EQ(rule->getCheckId(), "morvane.orvik.jc_0211");
}

TEST_F(NamingGuidelinesTest, Jc0231WithoutSwitchesMakesNothing) {
    const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik.jc_0231", json::array()));
    // Absent switches mean off, so an unconfigured guideline yields an empty list and no error.
    EXPECT_TRUE(JC_0231().getChecks(vkcheck::config::CONFIGTYPE{0}).empty());
}

/// What each guideline makes with all six rules on.
struct GuidelineCase {
    std::string guideline;
    // Gives a new parent on each call, so no settings read by an earlier test or walk carry over.
    std::function<std::shared_ptr<edittimecheck::CheckBase>()> make;
    json switches;
    // type_info cannot be copied, so a reference is kept. The objects behind typeid last until the
    // program ends, which keeps it valid.
    const std::type_info& patternClass;
    const std::type_info& keywordClass;
    json block;  // a block the guideline judges, named "_a__b_"
};

// The order matters: LongNamesTest picks its guideline by index, and its range has to cover the
// number of entries. For jc_0201 position 7 is left out, so the walks run without virtual
// subsystems.
std::vector<GuidelineCase> guidelineCases() {
    return {
        {"jc_0201", [] { return std::make_shared<JC_0201>(); },
         positionalParameters({{1, {"true"}}, {2, {"true"}}, {3, {"true"}}, {4, {"true"}}, {5, {"true"}}, {6, {"true"}}},
                              8),
         typeid(SubsystemNamingRegexCheck), typeid(SubsystemNamingKeywordCheck), blockJson("_a__b_", "Group", 139)},
        {"jc_0211", [] { return std::make_shared<JC_0211>(); }, switchesByName(keysFor("jc_0211", kLetters)),
         typeid(PortNamingRegexCheck), typeid(PortNamingKeywordCheck), blockJson("_a__b_", "Entry", 70)},
        {"jc_0231", [] { return std::make_shared<JC_0231>(); }, switchesByName(keysFor("jc_0231", kLetters)),
         typeid(BlockNamingRegexCheck), typeid(BlockNamingKeywordCheck), blockJson("_a__b_", "Scaler", 12)},
    };
}

TEST_F(NamingGuidelinesTest, AllSixRulesAreFivePatternsAndTheKeywordRule) {
    for (const GuidelineCase& c : guidelineCases()) {
        SCOPED_TRACE(c.guideline);
        const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik." + c.guideline, c.switches));
        const auto parent = c.make();
        const Checks checks = parent->getChecks(vkcheck::config::CONFIGTYPE{0});
        ASSERT_EQ(keysOf(checks), keysFor(c.guideline, kLetters));
        for (std::size_t i = 0; i < kPatterns.size(); ++i) {
            // Compares the exact dynamic type. A dynamic_cast would also accept a class derived
            // from the expected one.
            EXPECT_EQ(typeid(*checks[i]), c.patternClass);
            EXPECT_EQ(dynamic_cast<const NamingRegexCheck&>(*checks[i]).pattern(), kPatterns[i]);
        }
        EXPECT_EQ(typeid(*checks[5]), c.keywordClass);

        // Each call makes new rules rather than handing out kept ones. The first list is still
        // held here, so a new rule cannot happen to sit at an old address.
        const Checks again = parent->getChecks(vkcheck::config::CONFIGTYPE{0});
        ASSERT_EQ(again.size(), checks.size());
        EXPECT_NE(again[0], checks[0]);
    }
}

/// The host's session drives the parent's sub-checks over a model.
std::vector<std::string> violationsOfWalk(const std::shared_ptr<edittimecheck::CheckBase>& parent,
                                          const kxhost::Model& model, std::vector<std::string>* helpTitles = nullptr) {
    const kxhost::CheckSession session({{parent, "vkcheck"}}, vkcheck::config::CONFIGTYPE{0});
    // The expectations do not stop the function, since the fatal ASSERT macros need a function
    // that returns void. The walk is thus still evaluated after a failure.
    EXPECT_TRUE(session.setupErrors().empty());
    const kxhost::WalkResult walk = session.walk(model);
    EXPECT_TRUE(walk.errors.empty());
    std::vector<std::string> ids;
    for (const kxhost::Violation& violation : walk.violations) {
        ids.push_back(violation.result->resultId());
        // Help is optional on a violation, and titles are gathered only when the caller passes a
        // list. The title list can therefore be shorter than the returned ids.
        if (helpTitles && violation.help) helpTitles->push_back(violation.help->getTitleId());
    }
    return ids;
}

TEST_F(NamingGuidelinesTest, NameWithUnderscoresAtBothEndsAndDoubledBreaksExactlyRulesCDE) {
    for (const GuidelineCase& c : guidelineCases()) {
        SCOPED_TRACE(c.guideline);
        const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik." + c.guideline, c.switches));
        const auto model = modelOf(json::array({c.block}));
        std::vector<std::string> helpTitles;
        // "_a__b_" starts with an underscore (c), ends with one (d) and has two in a row (e). It
        // has no foreign character for a and no leading digit for b.
        EXPECT_EQ(violationsOfWalk(c.make(), *model, &helpTitles), keysFor(c.guideline, "cde"));
        // The three violations carry the help of the guideline, so the title repeats the
        // guideline's id and not the key of the rule.
        EXPECT_EQ(helpTitles, std::vector<std::string>(3, "morvane.orvik." + c.guideline));
    }
}

// Appends whole units until the length is reached, so the result can overshoot by less than one
// unit: "a_" with length 5 gives "a_a_a_". The reserve covers that overshoot. The unit must not be
// empty, or the loop would not end.
std::string repeated(const std::string& unit, std::size_t length) {
    std::string text;
    text.reserve(length + unit.size());
    while (text.size() < length) text += unit;
    return text;
}

/// One guideline per test, so that the long walks run side by side.
class LongNamesTest : public NamingGuidelinesTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongNamesTest, NamesOfTenMegabytesAreJudgedLikeShortOnes) {
    // 10 * 1,048,576 = 10,485,760 bytes. The long rows test that matching copes with the length
    // without an error as well as giving the right verdict.
    constexpr std::size_t kLong = std::size_t{10} << 20;
    // The two rows with line breaks pin down the anchors. An underscore or digit after a line
    // break is not at the start of the name, so c and b stay silent. An underscore before a final
    // line break is not at the end, so d does too. The line break itself is a foreign character
    // and breaks rule a.
    const struct {
        const char* label;
        std::string name;
        std::string rules;  // the rule letters that report it
    } names[] = {
        {"letters", std::string(kLong, 'a'), ""},
        {"underscores", std::string(kLong, '_'), "cde"},
        {"single underscores", repeated("a_", kLong), "d"},
        {"digits", std::string(kLong, '7'), "b"},
        {"hyphen at the end", std::string(kLong, 'a') + "-", "a"},
        {"underscores after line breaks", repeated("\n_", kLong) + "x", "a"},
        {"digits after line breaks", repeated("x\n1", kLong) + "_\n", "a"},
    };
    const GuidelineCase c = guidelineCases()[GetParam()];
    const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik." + c.guideline, c.switches));
    // One session serves all the names, so the configuration has to be installed before it is
    // built and the rules must not carry anything from one walk to the next.
    const kxhost::CheckSession session({{c.make(), "vkcheck"}}, vkcheck::config::CONFIGTYPE{0});
    for (const auto& n : names) {
        SCOPED_TRACE(n.label);
        json block = c.block;
        block["name"] = n.name;
        const auto model = modelOf(json::array({std::move(block)}));
        const kxhost::WalkResult walk = session.walk(*model);
        // A failed check is added as a test failure with its message and does not end the loop, so
        // the remaining names are still judged.
        for (const kxhost::CheckFailure& error : walk.errors) ADD_FAILURE() << error.subCheckId << ": " << error.message;
        std::vector<std::string> reported;
        for (const kxhost::Violation& violation : walk.violations) {
            EXPECT_EQ(violation.block, firstBlock(*model));
            reported.push_back(violation.result->resultId());
        }
        EXPECT_EQ(reported, keysFor(c.guideline, n.rules));
    }
}

// The upper end of the range is excluded, giving the indexes 0, 1 and 2. A guideline added to
// guidelineCases needs a higher end here. The generator uses the guideline as the test's suffix,
// so the ids must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Guidelines, LongNamesTest, ::testing::Range<std::size_t>(0, 3),
                         [](const auto& info) { return guidelineCases()[info.param].guideline; });

TEST_F(NamingGuidelinesTest, AnExpressionTheEngineGivesUpOnCostsOnlyThatResult) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    // Both names contain a hyphen and so break the foreign character rule. Only the first has the
    // long run of "a" that exhausts the engine; on "x-y" the expression fails to match at once,
    // without an error.
    const auto model = modelOf(json::array(
        {blockJson(std::string(40, 'a') + "-", "Scaler", 12), blockJson("x-y", "Scaler", 12)}));
    // Exponentially many ways to split the run of "a": the engine throws
    // rather than searching for ever.
    const auto exploding = std::make_shared<BlockNamingRegexCheck>("morvane.orvik.jc_0231", "jc_0231_b", "(a|aa)+$x");
    const auto foreign = std::make_shared<BlockNamingRegexCheck>("morvane.orvik.jc_0231", "jc_0231_a", "[^a-z_A-Z_0-9]");
    // The rules are given to the session directly, without a parent guideline, so no switches are
    // needed to get them there.
    const kxhost::CheckSession session({{exploding, "vkcheck"}, {foreign, "vkcheck"}}, vkcheck::config::CONFIGTYPE{0});
    const kxhost::WalkResult walk = session.walk(*model);

    // One error for two blocks: the failure belongs to one rule on one block, and the same rule is
    // run again on the next.
    ASSERT_EQ(walk.errors.size(), 1u);
    EXPECT_EQ(walk.errors[0].subCheckId, "jc_0231_b");
    EXPECT_EQ(walk.errors[0].block, model->blocks()[0]->fullPath());
    EXPECT_FALSE(walk.errors[0].message.empty());
    // The first block is reported too, so the rule after the failing one still ran on it. The
    // violations come in the order of the blocks.
    ASSERT_EQ(walk.violations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(walk.violations[i].result->resultId(), "jc_0231_a");
        EXPECT_EQ(walk.violations[i].block, model->blocks()[i].get());
    }
}

TEST_F(NamingGuidelinesTest, SwitchingOneRuleOffRemovesOnlyItsViolations) {
    const kxtest::ScopedConfiguration configuration(configurationOf(
        "morvane.orvik.jc_0201",
        positionalParameters({{1, {"true"}}, {2, {"true"}}, {4, {"true"}}, {5, {"true"}}, {6, {"true"}}}, 8)));
    const auto model = modelOf(json::array({blockJson("_a__b_", "Group", 139)}));
    EXPECT_EQ(violationsOfWalk(std::make_shared<JC_0201>(), *model), keysFor("jc_0201", "de"));
}

}  // namespace
