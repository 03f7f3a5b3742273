// jc_0243, jc_0244 and jc_0247: the bounds they read, the blocks they judge,
// and the diagnostic that names the bounds.

#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostFixture.hpp"
#include "checks/common/Messages.hpp"
#include "checks/naming/JC_0243.hpp"
#include "checks/naming/JC_0244.hpp"
#include "checks/naming/JC_0247.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/HostError.hpp"

namespace {

using namespace vkcheck_stelm;
using namespace kxtest;

/// Input parameters with the bounds at positions 4 and 5; nullopt leaves one empty.
json bounds(std::optional<std::string> minimum, std::optional<std::string> maximum) {
    // A missing bound gets no entry in the map. That is not the same as an empty string: with "10"
    // as maximum, no minimum still lets the 10 be read, while the minimum "" fails and leaves the
    // maximum at 63.
    std::map<int, std::vector<std::string>> values;
    if (minimum) values[4] = {*minimum};
    if (maximum) values[5] = {*maximum};
    return positionalParameters(values, 6);
}

class NamingLengthTest : public ::testing::Test {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }

    /// Whether jc_0247 reports an ordinary block with a name of that many letters.
    static bool reportsLength(NamingLengthCheck& check, std::size_t length) {
        // The letter is a single byte, so the length in bytes equals the length asked for, and 0
        // gives an empty name. The block is a plain Scaler, which jc_0243 and jc_0244 do not
        // judge; with those the answer would be false for any length.
        const auto model = modelOf(json::array({blockJson(std::string(length, 'x'), "Scaler", 12)}));
        return !kxtest::runCheck(check, firstBlock(*model)).records.empty();
    }
};

TEST_F(NamingLengthTest, DefaultBoundsAllowUpTo63Characters) {
    // No entry for the check at all, so the built-in bounds 0 and 63 stay. Both ends are allowed,
    // and 64 is the first length reported.
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    JC_0247 check;
    EXPECT_EQ(check.minLength(), 0);
    EXPECT_EQ(check.maxLength(), 63);
    EXPECT_FALSE(reportsLength(check, 0));
    EXPECT_FALSE(reportsLength(check, 63));
    EXPECT_TRUE(reportsLength(check, 64));
}

TEST_F(NamingLengthTest, ConfiguredBoundsBelongToTheAllowedRange) {
    const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik.jc_0247", bounds("3", "10")));
    JC_0247 check;
    // With the bounds 3 and 10, both 3 and 10 pass, and their neighbours 2 and 11 are the nearest
    // lengths reported.
    EXPECT_TRUE(reportsLength(check, 2));
    EXPECT_FALSE(reportsLength(check, 3));
    EXPECT_FALSE(reportsLength(check, 10));
    EXPECT_TRUE(reportsLength(check, 11));
}

TEST_F(NamingLengthTest, MinimumAboveMaximumReportsEveryName) {
    const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik.jc_0247", bounds("10", "3")));
    JC_0247 check;
    // The bounds are neither swapped nor rejected. A name is reported when it is shorter than 10
    // or longer than 3, and one of these holds for every length: 3 is too short, 12 too long, and
    // 5 is both.
    for (std::size_t length : {0, 3, 5, 10, 12}) EXPECT_TRUE(reportsLength(check, length)) << length;
}

TEST_F(NamingLengthTest, BoundsAreReadAsBase10IntegersAndAFailureStopsTheReading) {
    // Leading blanks, a sign and trailing text are accepted, so "12abc" reads as 12 and "0x10" as
    // 0, because base 10 stops at the x. Text without digits, or a value outside 32 bits such as
    // 2147483648, is a failure. It keeps the default of that bound and of a bound not yet read,
    // but a minimum already read stays, as in "5" with "abc".
    const struct {
        std::optional<std::string> minimum, maximum;
        std::int32_t expectedMinimum, expectedMaximum;
    } cases[] = {
        {"3", "10", 3, 10},
        {"abc", "10", 0, 63},  // the failure at the minimum skips the maximum
        {"5", "abc", 5, 63},
        {"  7", "+12", 7, 12},
        {"12abc", "-1", 12, -1},
        {"0x10", "20", 0, 20},
        {"", "10", 0, 63},
        {"2147483648", "10", 0, 63},
        {"4", "-2147483649", 4, 63},
        {std::nullopt, "10", 0, 10},
        {"4", std::nullopt, 4, 63},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minimum.value_or("(none)") + " / " + c.maximum.value_or("(none)"));
        const kxtest::ScopedConfiguration configuration(
            configurationOf("morvane.orvik.jc_0247", bounds(c.minimum, c.maximum)));
        // The constructor reads the bounds, so the configuration must be installed before the
        // check is made.
        const JC_0247 check;
        EXPECT_EQ(check.minLength(), c.expectedMinimum);
        EXPECT_EQ(check.maxLength(), c.expectedMaximum);
    }
}

TEST_F(NamingLengthTest, ScopeSettingsApplyWhenTheBoundsCannotBeRead) {
    // The minimum "abc" ends the reading of the bounds, and the exclusion of Legacy has to take
    // effect all the same.
    const kxtest::ScopedConfiguration configuration(
        configurationOf("morvane.orvik.jc_0243", bounds("abc", "10"), {pathOf("Legacy")}));
    // The inner name has 70 characters, above the default maximum of 63, so it would be reported
    // if the scope were not applied. The excluded path is that of its parent, so an exclusion
    // covers the blocks inside as well.
    const auto model = modelOf(json::array({blockJson("Legacy", "Group", 139, {{"blocks", json::array({
        blockJson(std::string(70, 's'), "Group", 139)})}})}));
    JC_0243 check;
    EXPECT_TRUE(kxtest::runCheck(check, model->blocks()[0]->children()[0].get()).records.empty());
}

/// A configuration whose parameter lookups fail; it excludes one path.
class FailingConfiguration : public vkcheck::config::Configuration {
public:
    // Throws for every position, so not even the minimum can be read and both bounds keep their
    // defaults.
    const vkcheck::config::StringList& getInputParameterByIndex(const std::u16string&, int) const override {
        throw kxhost::HostError("the configuration store is unavailable");
    }
    // Answers without looking at the check id, so the exclusion holds for whichever check is built
    // under this configuration.
    const std::vector<std::string>& scopeExclusions(const std::string&) const override { return excluded_; }

private:
    std::vector<std::string> excluded_{pathOf("Legacy")};
};

TEST_F(NamingLengthTest, FailingLookupKeepsTheBoundsAndStillAppliesTheScope) {
    const kxtest::ScopedConfigurationObject configuration(std::make_shared<FailingConfiguration>());
    const auto model = modelOf(json::array({blockJson("Legacy", "Scaler", 12)}));
    // The constructor lets no HostError out: the check is usable afterwards, with its default
    // bounds.
    JC_0247 check;
    EXPECT_EQ(check.minLength(), 0);
    EXPECT_EQ(check.maxLength(), 63);
    // False means the block is out of scope. The exclusion was therefore taken over although the
    // parameter lookup had thrown.
    EXPECT_FALSE(check.doBlockAndCheckScopeSettingsMatch(firstBlock(*model)));
}

TEST_F(NamingLengthTest, ReadCustomizationReloadsTheBoundsOfTheGivenType) {
    // The bounds are stored under configuration type 2, which the constructor does not read, so
    // the new check still shows 63.
    const kxtest::ScopedConfiguration configuration(
        configurationOf("morvane.orvik.jc_0244", bounds("1", "5"), {}, 2));
    JC_0244 check;
    EXPECT_EQ(check.maxLength(), 63);
    // Replaces both bounds on an existing check. Callers that switch the configuration type have
    // to make this call, since the bounds are held in the check.
    check.readCustomization(vkcheck::config::CONFIGTYPE{2});
    EXPECT_EQ(check.minLength(), 1);
    EXPECT_EQ(check.maxLength(), 5);
}

TEST_F(NamingLengthTest, LengthCountsTheBytesOfTheUtf8Name) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    std::string twoByteLetters;
    // Each pass appends one letter of two bytes, 62 bytes after 31 passes. Both names below have
    // 32 letters and differ in bytes alone, 63 against 64, so a count of letters would treat them
    // alike.
    for (int i = 0; i < 31; ++i) twoByteLetters += "\xC3\xA4";
    const auto model = modelOf(json::array({blockJson(twoByteLetters + "a", "Scaler", 12),
                                            blockJson(twoByteLetters + "\xC3\xA4", "Scaler", 12)}));
    JC_0247 check;
    EXPECT_TRUE(kxtest::runCheck(check, model->blocks()[0].get()).records.empty());  // 63 bytes
    EXPECT_EQ(kxtest::runCheck(check, model->blocks()[1].get()).records.size(), 1u);  // 64 bytes
}

TEST_F(NamingLengthTest, EachCheckJudgesOnlyItsBlockTypes) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    // One above the default maximum, so a block of the right type is reported and silence means
    // that the check does not judge it.
    const std::string tooLong(64, 'n');
    // Some of the blocks carry default names, which does not exempt them. The chart itself has a
    // short name and only serves as the parent of two blocks, to show how blocks inside a chart
    // are sorted.
    const auto model = modelOf(json::array({
        blockJson(tooLong, "Group", 139, {{"defaultName", true}}),
        blockJson(tooLong, "Entry", 70),
        blockJson(tooLong, "Exit", 71, {{"defaultName", true}}),
        blockJson("Chart", "Chart", 300, {{"chart", true}, {"blocks", json::array({
            blockJson(tooLong, "Trigger", 94), blockJson(tooLong, "Scaler", 12)})}}),
        blockJson(tooLong, "Scaler", 12, {{"defaultName", true}}),
    }));
    const VKBlock* subsystem = model->blocks()[0].get();
    const VKBlock* inport = model->blocks()[1].get();
    const VKBlock* outport = model->blocks()[2].get();
    const VKBlock* chartPort = model->blocks()[3]->children()[0].get();
    const VKBlock* chartBlock = model->blocks()[3]->children()[1].get();
    const VKBlock* other = model->blocks()[4].get();

    // Each of the six blocks is judged by exactly one of the checks. A port inside a chart goes
    // with the other ports to jc_0244, and an ordinary block inside a chart goes to jc_0247.
    const struct {
        const char* check;
        std::shared_ptr<NamingLengthCheck> make;
        std::vector<const VKBlock*> judged, ignored;
    } cases[] = {
        {"jc_0243", std::make_shared<JC_0243>(), {subsystem}, {inport, outport, chartPort, chartBlock, other}},
        {"jc_0244", std::make_shared<JC_0244>(), {inport, outport, chartPort}, {subsystem, chartBlock, other}},
        {"jc_0247", std::make_shared<JC_0247>(), {chartBlock, other}, {subsystem, inport, outport, chartPort}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        for (const VKBlock* block : c.judged) {
            // Expects exactly one record for a name that is too long. The same check object runs
            // over all the blocks, so nothing may pile up between runs.
            EXPECT_EQ(kxtest::runCheck(*c.make, block).records.size(), 1u) << block->fullPath();
        }
        for (const VKBlock* block : c.ignored) {
            EXPECT_TRUE(kxtest::runCheck(*c.make, block).records.empty()) << block->fullPath();
        }
    }
}

TEST_F(NamingLengthTest, RecordCarriesTheCheckMessagesWithoutRuleMarks) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    const auto model = modelOf(json::array({blockJson(std::string(64, 'g'), "Group", 139)}));
    JC_0243 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, firstBlock(*model));
    // The answer is true although a record is produced. The rules of the rule frame answer false
    // when they report, so the answer cannot be used here to tell whether a name passed.
    EXPECT_TRUE(outcome.answer);
    ASSERT_EQ(outcome.records.size(), 1u);
    const resultdetail::ResultDetail& record = *outcome.records.front();
    EXPECT_EQ(record.checkId(), "morvane.orvik.jc_0243");
    EXPECT_EQ(record.resultId(), "jc_0243");
    EXPECT_EQ(record.checkStatus(), 4);
    // The host flag and the algorithm id are marks that the rule frame puts on its records; the
    // length checks leave them unset.
    EXPECT_FALSE(record.resultHostFlag);
    EXPECT_TRUE(record.checkAlgoId().empty());
    EXPECT_EQ(record.description(), catalogText("Pravix:orvik:jc_0243_description"));
    EXPECT_EQ(record.statusText(), catalogText("Pravix:orvik:jc_0243_warn"));
}

TEST_F(NamingLengthTest, DiagnosticActionReceivesMinimumThenMaximum) {
    const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik.jc_0244", bounds("3", "10")));
    JC_0244 check;
    // The diagnostic is made without a record or block, so its bounds can come only from the check
    // itself.
    const json diagnostic = json::parse(kxtest::narrow(check.getDiagnosticJSON(nullptr)));

    const json& item = diagnostic["items"][0];
    EXPECT_EQ(item["id"], "Pravix:orvik:jc_0244_description");
    EXPECT_EQ(item["message"], kxtest::narrow(catalogText("Pravix:orvik:jc_0244_description")));
    const json& action = item["causes"][0]["items"][0];
    EXPECT_EQ(action["id"], "Pravix:orvik:jc_0244_rec_action");

    const std::u16string text = catalogText("Pravix:orvik:jc_0244_rec_action");
    // The arguments are 64-bit integers, the minimum first. The catalog text refers to them by
    // place, so their order is part of what the message means.
    const resource_core::MessageArguments inOrder{std::int64_t{3}, std::int64_t{10}};
    const resource_core::MessageArguments reversed{std::int64_t{10}, std::int64_t{3}};
    EXPECT_EQ(action["message"], kxtest::narrow(kxhost::formatMessage(text, inOrder)));
    // Without this, the comparison above would also pass for a text that ignores its arguments or
    // reads the same in either order.
    EXPECT_NE(action["message"], kxtest::narrow(kxhost::formatMessage(text, reversed)));
}

TEST_F(NamingLengthTest, RecordActionOfAWalkReceivesMinimumThenMaximum) {
    // Every check gets bounds of its own, so a message filled with another check's bounds would be
    // noticed.
    const std::string parameters = json{{"configurations", {{"0", {
        {"morvane.orvik.jc_0243", {{"inputParameters", bounds("3", "10")}}},
        {"morvane.orvik.jc_0244", {{"inputParameters", bounds("4", "11")}}},
        {"morvane.orvik.jc_0247", {{"inputParameters", bounds("5", "12")}}}}}}}}.dump();
    const kxtest::ScopedConfiguration configuration(parameters);
    // "G" has 1 character where 3 are needed, "In" has 2 where 4 are needed, and the last name has
    // 13 where 12 are allowed. Each block thus breaks the one check that judges its type.
    const auto model = modelOf(json::array({blockJson("G", "Group", 139), blockJson("In", "Entry", 70),
                                            blockJson(std::string(13, 'o'), "Scaler", 12)}));
    const kxhost::CheckSession session({{std::make_shared<JC_0243>(), "vkcheck"},
                                        {std::make_shared<JC_0244>(), "vkcheck"},
                                        {std::make_shared<JC_0247>(), "vkcheck"}},
                                       vkcheck::config::CONFIGTYPE{0});
    const kxhost::WalkResult walk = session.walk(*model);
    EXPECT_TRUE(walk.errors.empty());

    const struct {
        const char* check;
        std::int64_t minimum, maximum;
        const char* shown;
    } expected[] = {
        {"jc_0243", 3, 10, "3 to 10"},
        {"jc_0244", 4, 11, "4 to 11"},
        {"jc_0247", 5, 12, "5 to 12"},
    };
    // Stops before the loop indexes the violations. The order expected is that of the blocks, one
    // violation each.
    ASSERT_EQ(walk.violations.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.check);
        const resultdetail::ResultDetail& record = *walk.violations[i].result;
        EXPECT_EQ(record.resultId(), e.check);
        const std::u16string text = catalogText(std::string("Pravix:orvik:") + e.check + "_rec_action");
        // The record's action has to be formatted with the bounds already, as it reaches the user
        // without further arguments.
        EXPECT_EQ(record.recAction(), kxhost::formatMessage(text, {e.minimum, e.maximum}));
        const std::string action = kxtest::narrow(record.recAction());
        // Looks for the finished wording as well, because a formatting error common to both sides
        // of the comparison above would go unnoticed there.
        EXPECT_NE(action.find(e.shown), std::string::npos) << action;
        // A brace left in the text would mean a placeholder that was not filled.
        EXPECT_EQ(action.find('{'), std::string::npos) << action;

        // The diagnostic's action is the same text.
        const json diagnostic = json::parse(kxtest::narrow(walk.violations[i].diagnosticJSON));
        EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["message"], action);
    }
}

TEST_F(NamingLengthTest, CloneOfAConfiguredCheckKeepsItsBoundsAndIdentity) {
    // Declared outside the inner block so that it outlives the configuration; the bounds checked
    // below must come from the copy itself.
    std::unique_ptr<edittimecheck::CheckBase> clone;
    {
        const kxtest::ScopedConfiguration configuration(configurationOf("morvane.orvik.jc_0244", bounds("3", "10")));
        // clone returns a raw pointer that the caller owns, and reset takes it over at once. The
        // original is a temporary and is gone after this statement.
        clone.reset(JC_0244().clone());
    }
    // A clone of the base class alone would give null here, so the copy has to keep its concrete
    // type.
    const auto* copy = dynamic_cast<const JC_0244*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->minLength(), 3);
    EXPECT_EQ(copy->maxLength(), 10);
    EXPECT_EQ(copy->getCheckId(), "morvane.orvik.jc_0244");
    EXPECT_EQ(copy->checkShortId, "jc_0244");
    EXPECT_EQ(copy->messageCatalogId, "Pravix:orvik");

    // 11 characters exceed the copied maximum of 10 but not the default of 63, so a record proves
    // that the clone judges by the copied bounds.
    const auto model = modelOf(json::array({blockJson(std::string(11, 'p'), "Entry", 70)}));
    EXPECT_EQ(kxtest::runCheck(*clone, firstBlock(*model)).records.size(), 1u);
}

TEST_F(NamingLengthTest, IdentityAndHelpOfTheRegisteredChecks) {
    const kxtest::ScopedConfiguration configuration(R"({"configurations": {}})");
    const std::shared_ptr<edittimecheck::CheckBase> checks[] = {
        std::make_shared<JC_0243>(), std::make_shared<JC_0244>(), std::make_shared<JC_0247>()};
    // Must stay in the order of the checks above, as the loop pairs the two arrays by index.
    const char* ids[] = {"morvane.orvik.jc_0243", "morvane.orvik.jc_0244", "morvane.orvik.jc_0247"};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(ids[i]);
        EXPECT_EQ(checks[i]->getCheckId(), ids[i]);
        EXPECT_TRUE(checks[i]->firstHostFlag);
        // These checks do their work themselves and have no rules below them, so the sub-check id
        // stays empty, unlike the rules made by jc_0201.
        EXPECT_TRUE(checks[i]->subCheckId.empty());
        EXPECT_EQ(checks[i]->getCheckKind(), 3);
        // Help is available without a record. It is asserted before use, since the lines below
        // read through the pointer.
        const edittimecheck::CheckHelpPtr help = checks[i]->getHelp(nullptr);
        ASSERT_TRUE(help);
        EXPECT_EQ(help->getScopeId(), "pv.kx.orvik");
        EXPECT_EQ(help->getTitleId(), ids[i]);
    }
}

}  // namespace
