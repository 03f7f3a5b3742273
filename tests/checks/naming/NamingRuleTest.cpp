// The pattern and keyword rules through each naming family: which names they
// report, one violation per block, the record they prepare and the failure
// forms of the keyword query.

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "support/HostFixture.hpp"
#include "support/WorkLog.hpp"
#include "checks/common/Messages.hpp"
#include "checks/naming/BlockNamingChecks.hpp"
#include "checks/naming/PortNamingChecks.hpp"
#include "checks/naming/SubsystemNamingChecks.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/ScriptFunctions.hpp"

namespace {

using namespace vkcheck_stelm;
using namespace kxtest;

// The value picks both the block a test builds and the rule class it runs. familyBlock,
// patternRule and keywordRule switch over it separately, so a new family needs a case in each of
// them and in familyName.
enum class Family { Subsystem, Port, Block };

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the enum's own
// namespace. Without it a failing parameter would show as raw bytes.
void PrintTo(Family family, std::ostream* out);

const char* familyName(Family family) {
    switch (family) {
        case Family::Subsystem: return "Subsystem";
        case Family::Port: return "Port";
        case Family::Block: return "Block";
    }
    // Reached only with a value outside the enumerators. The switch has no default, so a compiler
    // can still warn about a missing case.
    return "";
}

void PrintTo(Family family, std::ostream* out) { *out << familyName(family); }

// Type and type code go together as a pair that the family's rule examines; a block of another
// family's type would pass whatever its name is.
json familyBlock(Family family, const std::string& name) {
    switch (family) {
        case Family::Subsystem: return blockJson(name, "Group", 139);
        case Family::Port: return blockJson(name, "Entry", 70);
        case Family::Block: return blockJson(name, "Scaler", 12);
    }
    return {};
}

// The sub-check ID stays the same whatever the pattern is, because callers look only at whether a
// record appears or the call throws. A test of record contents builds its rule itself.
std::unique_ptr<NamingRuleCheck> patternRule(Family family, const std::string& pattern) {
    switch (family) {
        case Family::Subsystem:
            return std::make_unique<SubsystemNamingRegexCheck>("morvane.orvik.jc_0201", "jc_0201_a", pattern, false);
        case Family::Port: return std::make_unique<PortNamingRegexCheck>("morvane.orvik.jc_0211", "jc_0211_a", pattern);
        case Family::Block: return std::make_unique<BlockNamingRegexCheck>("morvane.orvik.jc_0231", "jc_0231_a", pattern);
    }
    return nullptr;
}

std::unique_ptr<NamingRuleCheck> keywordRule(Family family) {
    switch (family) {
        case Family::Subsystem:
            return std::make_unique<SubsystemNamingKeywordCheck>("morvane.orvik.jc_0201", "jc_0201_f", false);
        case Family::Port: return std::make_unique<PortNamingKeywordCheck>("morvane.orvik.jc_0211", "jc_0211_f");
        case Family::Block: return std::make_unique<BlockNamingKeywordCheck>("morvane.orvik.jc_0231", "jc_0231_f");
    }
    return nullptr;
}

// Puts the name on the only block of a fresh model and reduces the outcome to whether any record
// exists. It can't tell one record from two; the tests named for a single report count them.
bool reports(NamingRuleCheck& check, Family family, const std::string& name) {
    const auto model = modelOf(json::array({familyBlock(family, name)}));
    return !kxtest::runCheck(check, firstBlock(*model)).records.empty();
}

// Base of all fixtures here. The empty configuration excludes no block, so the name alone decides
// the outcome unless a test puts its own ScopedConfiguration in place; that one is a local and
// ends before this member.
class NamingRuleTest : public ::testing::Test {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }
    kxtest::ScopedConfiguration noConfiguration_{R"({"configurations": {}})"};
};

// --- pattern rules ---

struct PatternCase {
    // Describes the forbidden shape and is searched for anywhere in the name, so a match means a
    // report. "[_][_]" finds the middle of "speed__ctrl".
    const char* pattern;
    // A std::string and not a character pointer, so that a case can hold a NUL with text behind
    // it.
    std::string name;
    bool reported;
};

// PrintToString quotes the name and escapes its control characters, which keeps cases such as
// "a\nb" and "a\rb" apart in the output.
void PrintTo(const PatternCase& c, std::ostream* out) {
    *out << c.pattern << " on " << ::testing::PrintToString(c.name) << (c.reported ? " reported" : " passes");
}

// A name counts only up to its first NUL: "ok\0-" is four characters long, yet passes because the
// rule sees "ok" and not the hyphen. Literals are split after a hex escape where the next letter
// or digit would otherwise be read as part of it. Test names come from the position in this table,
// so a row inserted in the middle renumbers those after it.
const PatternCase kPatternCases[] = {
    {"[^a-z_A-Z_0-9]", "Speed_ctrl2", false},
    {"[^a-z_A-Z_0-9]", "SPEED_CTRL", false},
    {"[^a-z_A-Z_0-9]", "speed-ctrl", true},
    {"[^a-z_A-Z_0-9]", "speed ctrl", true},
    {"[^a-z_A-Z_0-9]", "speed.ctrl", true},
    {"[^a-z_A-Z_0-9]", "gr\xC3\xB6\xC3\x9F" "e", true},
    {"[^a-z_A-Z_0-9]", "", false},
    {"[^a-z_A-Z_0-9]", std::string("ok\0-", 4), false},
    {"^[0-9]", "2speed", true},
    {"^[0-9]", "speed2", false},
    {"^[0-9]", "", false},
    {"^_", "_speed", true},
    {"^_", "sp_eed", false},
    {"^_", "", false},
    {"_$", "speed_", true},
    {"_$", "sp_eed", false},
    {"_$", "", false},
    {"_$", std::string("speed\0_", 7), false},
    {"[_][_]", "speed__ctrl", true},
    {"[_][_]", "speed_ctrl_x", false},
    {"[_][_]", "", false},
    // The anchors refer to the whole name, not to lines within it.
    {"[^a-z_A-Z_0-9]", "a\nb", true},
    {"^[0-9]", "1a", true},
    {"^[0-9]", "1\na", true},
    {"^[0-9]", "a\n1b", false},
    {"^[0-9]", "\n1a", false},
    {"^[0-9]", "a\r1b", false},
    {"^[0-9]", "a\f1b", false},
    {"^[0-9]", "a\r\n1b", false},
    {"^[0-9]", "a\xC2\x85" "1b", false},
    {"^_", "_\na", true},
    {"^_", "a\n_b", false},
    {"^_", "\n_a", false},
    {"^_", "a\r_b", false},
    {"_$", "a_", true},
    {"_$", "a\nb_", true},
    {"_$", "a_\nb", false},
    {"_$", "a_\n", false},
    {"_$", "a_\r", false},
    {"_$", "a_\r\n", false},
    {"_$", "a_\fb", false},
    {"[_][_]", "a_\n_b", false},
};

// Inherits the catalogs and the empty configuration from NamingRuleTest, so each parameter starts
// from the same state.
class PatternRuleTest : public NamingRuleTest,
                        public ::testing::WithParamInterface<std::tuple<Family, PatternCase>> {};

// The rule is made anew for each case, so no result can depend on a name checked before.
TEST_P(PatternRuleTest, ReportsExactlyTheNamesWithTheForbiddenShape) {
    const auto& [family, testCase] = GetParam();
    const auto check = patternRule(family, testCase.pattern);
    EXPECT_EQ(reports(*check, family, testCase.name), testCase.reported)
        << testCase.pattern << " on \"" << testCase.name << "\"";
}

// GoogleTest accepts only letters, digits and underscores in these names, which rules out the
// pattern or block name. The index keeps them unique, as in "Port_3".
std::string patternCaseName(const ::testing::TestParamInfo<PatternRuleTest::ParamType>& info) {
    return std::string(familyName(std::get<0>(info.param))) + "_" + std::to_string(info.index);
}

// One instantiation per family lets the index start at 0 each time, so the same number means the
// same table row in all three families.
INSTANTIATE_TEST_SUITE_P(Subsystem, PatternRuleTest,
                         ::testing::Combine(::testing::Values(Family::Subsystem), ::testing::ValuesIn(kPatternCases)),
                         patternCaseName);
INSTANTIATE_TEST_SUITE_P(Port, PatternRuleTest,
                         ::testing::Combine(::testing::Values(Family::Port), ::testing::ValuesIn(kPatternCases)),
                         patternCaseName);
INSTANTIATE_TEST_SUITE_P(Block, PatternRuleTest,
                         ::testing::Combine(::testing::Values(Family::Block), ::testing::ValuesIn(kPatternCases)),
                         patternCaseName);

// Gives one block three names a port rule can look at: its own, the port name and the element.
json compositePort(const std::string& name, const std::string& portName, const std::string& element) {
    return blockJson(name, "Entry", 70,
                     {{"port", {{"composite", true}, {"portName", portName}, {"element", element}}}});
}

// "a__b" and "c__d" both match, "fine" does not. One record shows that matches are not counted per
// name.
TEST_F(NamingRuleTest, BlockWithSeveralBrokenNamesIsReportedOnce) {
    const auto model = modelOf(json::array({compositePort("a__b", "c__d", "fine")}));
    PortNamingRegexCheck check("morvane.orvik.jc_0211", "jc_0211_e", "[_][_]");
    EXPECT_EQ(kxtest::runCheck(check, firstBlock(*model)).records.size(), 1u);
}

// Follows one violation from the rule through its record to the diagnostic JSON.
TEST_F(NamingRuleTest, PatternRecordCarriesTheRuleKeyAndItsMessages) {
    const auto model = modelOf(json::array({familyBlock(Family::Port, "a__b")}));
    const VKBlock* block = firstBlock(*model);
    PortNamingRegexCheck check("morvane.orvik.jc_0211", "jc_0211_e", "[_][_]");
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, block);

    EXPECT_TRUE(outcome.answer);
    // Has to stop the test on failure, because the next line dereferences the first record.
    ASSERT_EQ(outcome.records.size(), 1u);
    const resultdetail::ResultDetail& record = *outcome.records.front();
    EXPECT_EQ(record.checkId(), "morvane.orvik.jc_0211");
    EXPECT_EQ(record.resultId(), "jc_0211_e");
    // The algorithm ID is the sub-check ID as UTF-16 text, hence the u prefix; resultId holds the
    // same characters as a narrow string.
    EXPECT_EQ(record.checkAlgoId(), u"jc_0211_e");
    EXPECT_TRUE(record.resultHostFlag);
    EXPECT_EQ(record.checkStatus(), 4);
    EXPECT_EQ(record.handle(), block->getHandle());
    // The three message keys are built alike: catalog ID, sub-check ID, then a suffix for the kind
    // of text.
    EXPECT_EQ(record.description(), catalogText("Pravix:orvik:jc_0211_e_description"));
    EXPECT_EQ(record.statusText(), catalogText("Pravix:orvik:jc_0211_e_warn"));
    EXPECT_EQ(record.recAction(), catalogText("Pravix:orvik:jc_0211_e_rec_action"));
    // The comparisons above would also hold if both sides were empty, so this makes sure the
    // catalog really supplied a text.
    EXPECT_FALSE(record.description().empty());

    // The diagnostic names its messages by catalog key, not by resolved text, with the recommended
    // action nested under the first cause.
    const json diagnostic = json::parse(kxtest::narrow(check.getDiagnosticJSON(outcome.records.front())));
    EXPECT_EQ(diagnostic["items"][0]["id"], "Pravix:orvik:jc_0211_e_description");
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["id"], "Pravix:orvik:jc_0211_e_rec_action");
}

/// The expression is compiled at the start of every call: one that cannot
/// compile fails every call with an error of its own, before the collection
/// is fetched, a record is made or the scope is tested, whatever the block.
TEST_F(NamingRuleTest, PatternThatDoesNotCompileFailsBeforeAnyRecord) {
    // The exclusion is set for all three checks, so a scope test made before the compile would let
    // the blocks under "m/Out" return without an error.
    const kxtest::ScopedConfiguration scope(R"({"configurations":{"0":{
        "morvane.orvik.jc_0201":{"inputParameters":[],"scope":{"exclude":["m/Out"]}},
        "morvane.orvik.jc_0211":{"inputParameters":[],"scope":{"exclude":["m/Out"]}},
        "morvane.orvik.jc_0231":{"inputParameters":[],"scope":{"exclude":["m/Out"]}}}}})");
    // For every family: a block it would report, blocks it does not examine,
    // and blocks of its own outside the scope.
    json outside = familyBlock(Family::Subsystem, "Out");
    // One block of each family inside the excluded parent, so every rule meets a block of its own
    // type that is out of scope.
    outside["blocks"] = json::array({familyBlock(Family::Subsystem, "bad name"), familyBlock(Family::Port, "bad name"),
                                     familyBlock(Family::Block, "bad name")});
    // Seven blocks in all: three at the top, "Out" itself and its three children. The expected
    // error count below depends on this number.
    const auto model = modelOf(json::array({familyBlock(Family::Subsystem, "bad name"),
                                            familyBlock(Family::Port, "bad name"),
                                            familyBlock(Family::Block, "bad name"), outside}));
    const kxtest::ScopedWorkLog log;
    for (Family family : {Family::Subsystem, Family::Port, Family::Block}) {
        SCOPED_TRACE(familyName(family));
        // The bracket is never closed. Making and cloning the rule stand outside the try block, so
        // an error thrown there would end the test instead of counting as a failed call.
        const std::unique_ptr<NamingRuleCheck> rule = patternRule(family, "[unclosed");
        const std::unique_ptr<edittimecheck::CheckBase> clone(rule->clone());
        std::vector<std::exception_ptr> errors;  // kept, so that each new error is a new object
        for (int round = 0; round < 3; ++round) {
            // The cast gives both list elements the same pointer type; without it the braced list
            // has no common type to deduce.
            for (edittimecheck::CheckBase* check : {static_cast<edittimecheck::CheckBase*>(rule.get()), clone.get()}) {
                model->forEachBlock([&](const VKBlock& block) {
                    SCOPED_TRACE(block.fullPath());
                    // The log is shared by all calls, so it is emptied first and the check below
                    // sees only this call's events.
                    log->clear();
                    auto service = std::make_shared<kxtest::WatchedService>(*log);
                    try {
                        check->checkBlock(service, &block);
                        ADD_FAILURE() << "the call did not fail";
                    } catch (const boost::regex_error& error) {
                        // Pins the error to the unclosed bracket, so a different regex failure
                        // would not pass for it.
                        EXPECT_EQ(error.code(), boost::regex_constants::error_brack);
                        errors.push_back(std::current_exception());
                    }
                    EXPECT_EQ(log->events, std::vector<std::string>{});
                    // The qualified name calls the base class's function directly, without
                    // dispatch to the watched service.
                    EXPECT_TRUE(service->CheckService::getViolationDB()->entries().empty());
                });
            }
        }
        // Three rounds, two objects and seven blocks make 42 calls, each of which must have
        // thrown.
        ASSERT_EQ(errors.size(), 3u * 2u * 7u);
        // Two exception pointers are equal when they refer to the same exception object. One
        // object handles seven blocks in a row, so an error stored and rethrown would show up
        // between neighbours.
        for (std::size_t i = 1; i < errors.size(); ++i) EXPECT_NE(errors[i], errors[i - 1]) << "call " << i;
    }
}

// Uses true for the virtual subsystem flag, where the other tests pass false, so a clone that lost
// the flag would be noticed.
TEST_F(NamingRuleTest, RuleIdentityAndCloneKeepTheRuleData) {
    const SubsystemNamingRegexCheck original("morvane.orvik.jc_0201", "jc_0201_d", "_$", true);
    EXPECT_EQ(original.getCheckId(), "morvane.orvik.jc_0201");
    EXPECT_EQ(original.subCheckId, "jc_0201_d");
    EXPECT_EQ(original.checkShortId, "jc_0201_d");
    EXPECT_EQ(original.ruleId(), "jc_0201_d");
    EXPECT_EQ(original.messageCatalogId, "Pravix:orvik");
    EXPECT_TRUE(original.firstHostFlag);
    EXPECT_EQ(original.getCheckKind(), 3);

    // clone returns a raw pointer that the caller owns; the unique_ptr takes it over at once.
    const std::unique_ptr<edittimecheck::CheckBase> copy(original.clone());
    // The cast proves that the copy has the concrete class and not just a base, and gives access
    // to pattern().
    const auto* clone = dynamic_cast<const SubsystemNamingRegexCheck*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->pattern(), "_$");
    EXPECT_EQ(clone->subCheckId, "jc_0201_d");
    EXPECT_EQ(clone->checkShortId, "jc_0201_d");
    EXPECT_TRUE(clone->includesVirtualSubsystems());

    const PortNamingKeywordCheck keyword("morvane.orvik.jc_0211", "jc_0211_f");
    const std::unique_ptr<edittimecheck::CheckBase> keywordCopy(keyword.clone());
    ASSERT_NE(dynamic_cast<const PortNamingKeywordCheck*>(keywordCopy.get()), nullptr);
    EXPECT_EQ(keywordCopy->subCheckId, "jc_0211_f");
    EXPECT_EQ(keywordCopy->getCheckKind(), 3);
}

// The exclusion is stored under type 1 only. The same rule object and block give one record before
// readCustomization and none after it, so the change comes from the type alone.
TEST_F(NamingRuleTest, ReadCustomizationAppliesTheScopeOfTheGivenType) {
    const kxtest::ScopedConfiguration configuration(
        configurationOf("morvane.orvik.jc_0231", json::array(), {pathOf("bad name")}, 1));
    const auto model = modelOf(json::array({familyBlock(Family::Block, "bad name")}));
    BlockNamingRegexCheck check("morvane.orvik.jc_0231", "jc_0231_a", "[^a-z_A-Z_0-9]");
    EXPECT_EQ(kxtest::runCheck(check, firstBlock(*model)).records.size(), 1u);  // type 0 excludes nothing
    check.readCustomization(vkcheck::config::CONFIGTYPE{1});
    EXPECT_TRUE(kxtest::runCheck(check, firstBlock(*model)).records.empty());
}

// --- keyword rules ---

struct KeywordCase {
    // Holds a std::string for the same reason as in PatternCase: one case has text behind a NUL.
    std::string name;
    bool reported;
};

void PrintTo(const KeywordCase& c, std::ostream* out) {
    *out << ::testing::PrintToString(c.name) << (c.reported ? " reported" : " passes");
}

// Only a whole name counts, so "ending" passes although it starts with "end". "for\0tune" has
// eight characters and is reported because the query sees just "for".
const KeywordCase kKeywordCases[] = {
    {"end", true},
    {"while", true},
    {"ending", false},
    {"speed", false},
    {"", false},
    {std::string("for\0tune", 8), true},
};

class KeywordRuleTest : public NamingRuleTest,
                        public ::testing::WithParamInterface<std::tuple<Family, KeywordCase>> {};

// No substitute is installed here, so the answers come from the registered host function.
TEST_P(KeywordRuleTest, ReportsTheHostsKeywords) {
    const auto& [family, testCase] = GetParam();
    const auto check = keywordRule(family);
    EXPECT_EQ(reports(*check, family, testCase.name), testCase.reported) << "\"" << testCase.name << "\"";
}

std::string keywordCaseName(const ::testing::TestParamInfo<KeywordRuleTest::ParamType>& info) {
    return std::string(familyName(std::get<0>(info.param))) + "_" + std::to_string(info.index);
}

// All families share one instantiation, so the index runs on across them: with six names each,
// Subsystem has 0 to 5, Port 6 to 11 and Block 12 to 17.
INSTANTIATE_TEST_SUITE_P(Families, KeywordRuleTest,
                         ::testing::Combine(::testing::Values(Family::Subsystem, Family::Port, Family::Block),
                                            ::testing::ValuesIn(kKeywordCases)),
                         keywordCaseName);

/// A port with three names: its own, its port name and its element.
class KeywordQueryTest : public NamingRuleTest {
protected:
    // Makes a new model and rule on each call. The function in place at that moment decides the
    // result, so a test installs its substitute first.
    bool reported() {
        const auto model = modelOf(json::array({compositePort("alpha", "beta", "gamma")}));
        PortNamingKeywordCheck check("morvane.orvik.jc_0211", "jc_0211_f");
        return !kxtest::runCheck(check, firstBlock(*model)).records.empty();
    }

    /// A substitute that answers call i with answers[i].
    kxhost::ScriptFunction answering(std::vector<kxhost::ScriptFunction> answers) {
        // The closure holds the fixture's this pointer and must not outlive the test; the tests
        // keep it in a scoped local.
        return [this, answers = std::move(answers)](int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
            // Recorded before the answer runs, so a query whose answer throws is still counted.
            // The new size minus one is then the index of this call.
            asked_.push_back(argumentText(prhs));
            // A query beyond the prepared answers makes at() throw instead of reading past the
            // end.
            answers.at(asked_.size() - 1)(nlhs, plhs, nrhs, prhs);
        };
    }

    static void fails(int, cxArray**, int, cxArray* const*) { throw kxhost::HostError("no keyword service"); }
    static void keyword(int, cxArray** plhs, int, cxArray* const*) { plhs[0] = cxCreateLogicalScalar(true); }
    static void noKeyword(int, cxArray** plhs, int, cxArray* const*) { plhs[0] = cxCreateLogicalScalar(false); }
    // A 1 by 1 real double holding 1.0, which is true as a number but not of logical class. It
    // shows that the type of the result is tested, not just its value.
    static void number(int, cxArray** plhs, int, cxArray* const*) {
        const std::size_t dims[] = {1, 1};
        plhs[0] = matrix::detail::do_create_numeric(2, dims, cxDOUBLE_CLASS, cxREAL);
        cxGetPr(plhs[0])[0] = 1.0;
    }
    // Returns normally and leaves plhs[0] as the caller set it.
    static void nothing(int, cxArray**, int, cxArray* const*) {}

    // The names queried, in order. Its size also selects the next prepared answer, so it must be
    // empty when a new substitute goes in.
    std::vector<std::string> asked_;
};

// "alpha" throws, "beta" is a keyword and "gamma" is not. The block is reported, and "gamma" is
// asked as well, so the queries do not stop at the first keyword.
TEST_F(KeywordQueryTest, FailedQueryForOneNameDoesNotHideAKeywordInTheNext) {
    const ScopedKeywordFunction substitute(answering({fails, keyword, noKeyword}));
    EXPECT_TRUE(reported());
    EXPECT_EQ(asked_, (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST_F(KeywordQueryTest, EveryFailureFormCountsAsNoKeyword) {
    const struct {
        const char* form;
        kxhost::ScriptFunction answer;
    } forms[] = {
        {"the function throws", fails},
        {"a number instead of a logical", number},
        {"no result assigned", nothing},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        // Without this the second form would start at index 3, beyond its three answers.
        asked_.clear();
        // Declared inside the loop, so its destructor resets the registry before the next form
        // installs its own.
        const ScopedKeywordFunction substitute(answering({form.answer, form.answer, form.answer}));
        EXPECT_FALSE(reported());
        // Three queries show that a failure ends neither the check nor the queries for the
        // remaining names.
        EXPECT_EQ(asked_.size(), 3u);
    }
}

TEST_F(KeywordQueryTest, MissingFunctionCountsAsNoKeyword) {
    kxhost::ScriptFunctions::instance().remove(ScopedKeywordFunction::kName);
    // The answer is kept in a variable so that the registry is restored before the expectation is
    // evaluated.
    const bool answer = reported();
    kxhost::ScriptFunctions::instance().reset();
    EXPECT_FALSE(answer);
}

// "end" and "for" are both keywords to the host function, yet the block gets a single record.
TEST_F(KeywordQueryTest, BlockWithTwoKeywordNamesIsReportedOnce) {
    const auto model = modelOf(json::array({compositePort("end", "for", "gamma")}));
    PortNamingKeywordCheck check("morvane.orvik.jc_0211", "jc_0211_f");
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, firstBlock(*model));
    ASSERT_EQ(outcome.records.size(), 1u);
    EXPECT_EQ(outcome.records.front()->checkAlgoId(), u"jc_0211_f");
    EXPECT_TRUE(outcome.records.front()->resultHostFlag);
    EXPECT_EQ(outcome.records.front()->description(), catalogText("Pravix:orvik:jc_0211_f_description"));
}

TEST_F(KeywordQueryTest, BlockOutsideTheScopeCostsNoQuery) {
    const kxtest::ScopedConfiguration configuration(
        configurationOf("morvane.orvik.jc_0231", json::array(), {pathOf("Legacy")}));
    // Has to come before the watcher: builtIn resets the registry, which would remove a substitute
    // already installed.
    const kxhost::ScriptFunction builtIn = ScopedKeywordFunction::builtIn();
    // Notes the name and passes the call on unchanged, so the verdict is still the host's.
    const ScopedKeywordFunction watcher([this, builtIn](int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
        asked_.push_back(argumentText(prhs));
        builtIn(nlhs, plhs, nrhs, prhs);
    });
    // Both inner names are "end"; only the place differs, so the scope alone explains the
    // different outcomes.
    const auto model = modelOf(json::array(
        {blockJson("Legacy", "Container", 20, {{"blocks", json::array({blockJson("end", "Scaler", 12)})}}),
         blockJson("end", "Scaler", 12)}));
    BlockNamingKeywordCheck check("morvane.orvik.jc_0231", "jc_0231_f");

    EXPECT_TRUE(kxtest::runCheck(check, kxtest::block(*model, pathOf("Legacy/end"))).records.empty());
    // An empty list proves that the scope is tested before the host is asked, not that a keyword
    // answer was dropped afterwards.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(kxtest::runCheck(check, kxtest::block(*model, pathOf("end"))).records.size(), 1u);
    // Exactly one entry: the excluded block added none, and the second block has a single name to
    // ask about.
    EXPECT_EQ(asked_, std::vector<std::string>{"end"});
}

}  // namespace
