/*
 * Tests two sides of DB_0142: which blocks it reports, and how it explains a record. The first
 * part runs a table of name placements and orientations over one-block models. The second part
 * makes a record from a misplaced name, asks the check for its diagnostic and compares the block
 * name in it with the expected text. That name comes through the script functions getfullname and
 * regexprep, which some tests replace. These functions are shared by the process, so the fixture
 * resets them after each test.
 */
#include "checks/blocks/DB_0142.hpp"

#include <memory>
#include <string>

#include "support/HostFixture.hpp"
#include "kxhost/ScriptFunctions.hpp"
#include "scripting/ScriptBridge.hpp"

namespace {

using kxtest::json;
using vkcheck_stelm::DB_0142;

// One combination of name placement and block orientation, with the expected verdict.
struct PlacementCase {
    const char* label;
    // When false the block gets no graphics at all, and showName and placement below are not used.
    bool hasGraphics;
    bool showName;
    // May lie outside 0 to 3, to fix what happens with values the check has no rule for.
    std::int32_t placement;
    std::int32_t orientation;
    std::int32_t typeCode;  // any type is judged
    bool reported;
};

// For orientations 0 to 3 a shown name passes in four cases: placement 0 with orientation 0 or 2,
// and placement 3 with orientation 1 or 3. Unknown values are treated unevenly: an unknown
// placement (4 or -1) is reported, but an unknown orientation (4, -1 or 7) is not, whatever the
// placement. A hidden name or missing graphics is not reported either. The type code changes from
// row to row to show that it has no influence.
const PlacementCase kPlacementCases[] = {
    {"P0O0", true, true, 0, 0, 1, false},
    {"P0O1", true, true, 0, 1, 2, true},
    {"P0O2", true, true, 0, 2, 3, false},
    {"P0O3", true, true, 0, 3, 4, true},
    {"P1O0", true, true, 1, 0, 70, true},
    {"P1O1", true, true, 1, 1, 90, true},
    {"P1O2", true, true, 1, 2, 104, true},
    {"P1O3", true, true, 1, 3, 139, true},
    {"P2O0", true, true, 2, 0, 141, true},
    {"P2O1", true, true, 2, 1, 5, true},
    {"P2O2", true, true, 2, 2, 6, true},
    {"P2O3", true, true, 2, 3, 7, true},
    {"P3O0", true, true, 3, 0, 8, true},
    {"P3O1", true, true, 3, 1, 9, false},
    {"P3O2", true, true, 3, 2, 10, true},
    {"P3O3", true, true, 3, 3, 11, false},
    {"P4O1", true, true, 4, 1, 12, true},
    {"PNegativeO0", true, true, -1, 0, 13, true},
    {"P1O4", true, true, 1, 4, 14, false},
    {"P0ONegative", true, true, 0, -1, 15, false},
    {"P2O7", true, true, 2, 7, 16, false},
    {"HiddenP0O1", true, false, 0, 1, 17, false},
    {"HiddenP1O0", true, false, 1, 0, 18, false},
    {"HiddenP2O2", true, false, 2, 2, 19, false},
    {"HiddenP3O0", true, false, 3, 0, 20, false},
    {"NoGraphicsO0", false, false, 0, 0, 21, false},
    {"NoGraphicsO1", false, false, 0, 1, 22, false},
};

class DB_0142Placement : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(DB_0142Placement, ReportsAShownNameThatDoesNotSuitTheOrientation) {
    const PlacementCase& c = GetParam();
    json block = {{"type", "Any"}, {"typeCode", c.typeCode}, {"orientation", c.orientation}};
    // The member is left out, not set to empty, so the NoGraphics rows test a block that lacks it.
    if (c.hasGraphics) block["graphics"] = {{"showName", c.showName}, {"namePlacement", c.placement}};
    const auto model = kxtest::modelWith(block);
    const VKBlock* subject = kxtest::block(*model, "m/B");

    DB_0142 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, subject);
    // The answer is true with and without a finding; the finding shows in the records alone.
    EXPECT_TRUE(outcome.answer);
    // Must be an ASSERT, because the code below takes the first record.
    ASSERT_EQ(outcome.records.size(), c.reported ? 1u : 0u);
    if (!c.reported) return;
    const auto& record = *outcome.records.front();
    EXPECT_EQ(record.checkId(), "morvane.plenar.db_0142");
    EXPECT_EQ(record.resultId(), "db_0142");
    EXPECT_EQ(record.checkStatus(), 4);
    // The handle ties the record to the judged block; the diagnostic tests below rely on it to
    // find the name again.
    EXPECT_EQ(record.handle(), subject->getHandle());
    EXPECT_EQ(record.description(), kxtest::messageText("Pravix:styleguide:db_0142_description"));
    EXPECT_EQ(record.statusText(), kxtest::messageText("Pravix:styleguide:db_0142_warn"));
    EXPECT_EQ(record.recAction(), kxtest::messageText("Pravix:styleguide:db_0142_rec_action"));
}

INSTANTIATE_TEST_SUITE_P(Table, DB_0142Placement, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.label); });

/// Runs the check on a misplaced name so there is a record to explain.
class DB_0142Diagnostic : public kxtest::BlockCheckTest {
protected:
    // Undoes replaced script functions even when a test stops halfway, so that a broken
    // getfullname or regexprep does not reach the next test.
    void TearDown() override {
        kxhost::ScriptFunctions::instance().reset();
        BlockCheckTest::TearDown();
    }

    // Placement 1 is reported for each orientation from 0 to 3 in kPlacementCases, so the block
    // needs no orientation of its own to give a record.
    static json misplacedBlock(const std::string& name) {
        return {{"name", name}, {"type", "Any"}, {"typeCode", 1}, {"graphics", {{"showName", true}, {"namePlacement", 1}}}};
    }

    /// The one item of the check's diagnostic for the record of `path`.
    json diagnosticItem(const kxhost::Model& model, const std::string& path) {
        const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(model, path));
        // EXPECT and not ASSERT, since an ASSERT needs a function that returns void.
        EXPECT_EQ(outcome.records.size(), 1u);
        // Without this the calls below would take the front of an empty vector. The null value
        // returned makes the caller's comparisons fail instead.
        if (outcome.records.empty()) return json();
        const json diagnostic = kxtest::parseDiagnostic(check.getDiagnosticJSON(outcome.records.front()));
        EXPECT_EQ(diagnostic["items"].size(), 1u);
        return diagnostic["items"][0];
    }

    // Builds the text from the same catalog entry the check uses, so the tests depend on the name
    // put in and not on the wording.
    static std::string expectedMessage(const std::u16string& name) {
        return kxtest::narrow(
            MutableBaseMsgID::getMessageFromCatalog("Pravix:styleguide:db_0142_et_description", {name}, true));
    }

    DB_0142 check;
};

// A run is any mix of carriage returns and line feeds. In "many\n\n\r\n\rbreaks" five of them
// become one blank, while two separate runs give two blanks. A run at the start of the name leaves
// a blank too; nothing is trimmed.
TEST_F(DB_0142Diagnostic, NamesTheBlockWithEachRunOfLineBreaksAsOneBlank) {
    const struct {
        std::string name;
        std::u16string shown;
    } names[] = {
        {"Plain name", u"m/Plain name"},
        {"first\nsecond", u"m/first second"},
        {"carriage\r\nreturn", u"m/carriage return"},
        {"lone\rreturn", u"m/lone return"},
        {"many\n\n\r\n\rbreaks", u"m/many breaks"},
        {"two\nruns\r\nhere", u"m/two runs here"},
        {"\nleading", u"m/ leading"},
        {"Z\xC3\xA4hler\nneu", u"m/Z\u00e4hler neu"},
    };
    std::vector<json> blocks;
    // All names go into one model, so they must differ from each other for the paths to be unique.
    for (const auto& n : names) blocks.push_back(misplacedBlock(n.name));
    const auto model = kxtest::modelOf(blocks);

    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // The path holds the raw name, line breaks included; they are replaced only in the text
        // that is shown.
        const json item = diagnosticItem(*model, "m/" + n.name);
        EXPECT_EQ(item["id"], "Pravix:styleguide:db_0142_et_description");
        EXPECT_EQ(item["message"], expectedMessage(n.shown));
        // Guards the comparison above: if the catalog text had no place for the name, both sides
        // would be equal for any name.
        EXPECT_NE(item["message"].get<std::string>().find(kxtest::narrow(n.shown)), std::string::npos);
        EXPECT_TRUE(item["causes"].empty());
    }
}

// Fixes that neither the length of a name nor the number or length of its runs limits the
// replacement.
TEST_F(DB_0142Diagnostic, ANameOfTenMegabytesIsShownWithItsLineBreaksAsBlanks) {
    // 10 times 2^20, that is 10,485,760 bytes.
    constexpr std::size_t kLong = std::size_t{10} << 20;
    std::string name, shown = "m/";
    while (name.size() < kLong) {
        // Each round adds six bytes, four of them line breaks, and three bytes to the expected
        // text. The loop ends after 1,747,627 rounds with a name of 10,485,762 bytes.
        name += "ab\r\n\n\r";
        shown += "ab ";
    }
    // Doubles the length with one single run. It joins the breaks that end the last round, so the
    // text ends in "ab z" with one blank, not two.
    name += std::string(kLong, '\n') + "z";
    shown += "z";  // the last run of breaks goes on into the long one
    const auto model = kxtest::modelOf({misplacedBlock(name)});
    const json item = diagnosticItem(*model, "m/" + name);
    // Compared as a whole: a failure would otherwise print megabytes.
    EXPECT_TRUE(item["message"] == expectedMessage(fl::i18n::to_ustring(shown)));
}

// Whatever goes wrong in either script function, the diagnostic still appears, with the same
// message and an empty name. When regexprep alone fails, the name that getfullname did deliver is
// dropped as well, not shown with its line breaks.
TEST_F(DB_0142Diagnostic, AFailingScriptCallGivesAnEmptyName) {
    using kxhost::ScriptFunction;
    const ScriptFunction throwing = [](int, cxArray**, int, cxArray* const*) {
        throw kxhost::HostError("script failed in the test", "kxtest:script:failed");
    };
    // Gives a result of the wrong kind: a logical where text is needed.
    const ScriptFunction numeric = [](int, cxArray** plhs, int, cxArray* const*) {
        plhs[0] = cxCreateLogicalScalar(true);
    };
    // Returns normally but leaves plhs[0] unset, unlike the function that throws.
    const ScriptFunction noResult = [](int, cxArray**, int, cxArray* const*) {};
    const struct {
        const char* label;
        const char* function;
        ScriptFunction replacement;  // empty: the function is removed
    } failures[] = {
        {"getfullname throws", "getfullname", throwing},
        {"getfullname answers with a logical", "getfullname", numeric},
        {"getfullname answers nothing", "getfullname", noResult},
        {"getfullname is missing", "getfullname", nullptr},
        {"regexprep throws", "regexprep", throwing},
        {"regexprep answers with a logical", "regexprep", numeric},
        {"regexprep is missing", "regexprep", nullptr},
    };
    const auto model = kxtest::modelOf({misplacedBlock("Named\nblock")});

    for (const auto& f : failures) {
        SCOPED_TRACE(f.label);
        // Restores both functions first, so that each round has exactly one of them broken.
        kxhost::ScriptFunctions::instance().reset();
        if (f.replacement) kxhost::ScriptFunctions::instance().set(f.function, f.replacement);
        else kxhost::ScriptFunctions::instance().remove(f.function);
        const json item = diagnosticItem(*model, "m/Named\nblock");
        EXPECT_EQ(item["id"], "Pravix:styleguide:db_0142_et_description");
        EXPECT_EQ(item["message"], expectedMessage(u""));
    }
    // The same check object gives the full name again once the functions work, so a failure is not
    // remembered.
    kxhost::ScriptFunctions::instance().reset();
    EXPECT_EQ(diagnosticItem(*model, "m/Named\nblock")["message"], expectedMessage(u"m/Named block"));
}

// The record carries a handle and not the name. It is made in an inner block that ends the model's
// life, then explained afterwards.
TEST_F(DB_0142Diagnostic, TheNameIsLookedUpWhenAsked) {
    resultdetail::ResultDetailPtr record;
    {
        const auto model = kxtest::modelOf({misplacedBlock("Gone")});
        const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(*model, "m/Gone"));
        ASSERT_EQ(outcome.records.size(), 1u);
        // The copied pointer keeps the record alive after the outcome and the model are gone.
        record = outcome.records.front();
    }
    // The model is gone, so the handle names no block any more.
    const json diagnostic = kxtest::parseDiagnostic(check.getDiagnosticJSON(record));
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    // A handle without a block ends like a failing script call: one item with an empty name, no
    // exception.
    EXPECT_EQ(diagnostic["items"][0]["message"], expectedMessage(u""));
}

TEST_F(DB_0142Diagnostic, BlocksOutsideTheScopeAreNotReported) {
    // Installed before `scoped` is constructed; the fixture's own `check` was constructed before
    // this configuration existed.
    const kxtest::ScopedConfiguration configuration(R"({"configurations":{"0":{
        "morvane.plenar.db_0142":{"inputParameters":[],"scope":{"exclude":["m/Kept"]}}}}})");
    const auto model = kxtest::modelOf({misplacedBlock("Kept"), misplacedBlock("Judged")});
    DB_0142 scoped;
    const kxtest::CheckOutcome kept = kxtest::runCheck(scoped, kxtest::block(*model, "m/Kept"));
    // An excluded block counts as handled: the answer is true although the name is misplaced.
    EXPECT_TRUE(kept.answer);
    EXPECT_TRUE(kept.records.empty());
    // The second block differs from the first in name alone, so it is the exclusion that keeps the
    // first one out.
    EXPECT_EQ(kxtest::runCheck(scoped, kxtest::block(*model, "m/Judged")).records.size(), 1u);
}

}  // namespace
