/*
 * Tests how HD_0001 judges blocks against a configured table of block types and mask types, and
 * how it reads that table. In the allowed mode a block missing from the table is reported,
 * otherwise a block found in it. The constructor reads configuration type 0, so a configuration
 * must be installed before the check is made; readCustomization then reads another type into the
 * same object. Most settings are JSON texts put together by the helpers below. Failures that JSON
 * cannot express come from a substitute configuration object.
 */
#include "checks/blocks/HD_0001.hpp"

#include <memory>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"

namespace {

using kxtest::json;
using vkcheck::config::ConfigData;
using vkcheck::config::StringList;
using vkcheck_stelm::HD_0001;

// Selects the entry "1" of a text made by configurations(), that is the second element passed to
// it.
constexpr auto kTypeOne = vkcheck::config::CONFIGTYPE{1};

/// The check's settings for one configuration type: the mode list and the
/// table rows, both as JSON value texts.
std::string settings(const std::string& mode, const std::string& rows, const std::string& scope = "[]") {
    // The order matters: p0 and p1 are fillers that put the mode at index 2 and the table at index
    // 3. The arguments are inserted as they are, so each must be valid JSON by itself, such as
    // ["Allowed"] with its quotes.
    return R"({"morvane.plenar.hd_0001":{"inputParameters":[{"name":"p0","value":[]},{"name":"p1","value":[]},)"
           R"({"name":"mode","value":)" + mode + R"(},{"name":"blocks","value":)" + rows +
           R"(}],"scope":{"exclude":)" + scope + "}}}";
}

// Numbers the settings from 0 in the order given. Two elements A and B give
// {"configurations":{"0":A,"1":B}}.
std::string configurations(const std::vector<std::string>& types) {
    std::string text = R"({"configurations":{)";
    // The ternary writes the comma before each entry but the first, and the opening quote of the
    // key with it.
    for (std::size_t i = 0; i < types.size(); ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + types[i];
    return text + "}}";
}

// A null mask type leaves the graphics out, while an empty text writes graphics with an empty mask
// type. The check treats both as unmasked, and the table below has a case for each.
json block(const std::string& name, const std::string& type, const char* maskType = nullptr) {
    json b = {{"name", name}, {"type", type}, {"typeCode", 7}};
    if (maskType != nullptr) b["graphics"] = {{"showName", false}, {"namePlacement", 0}, {"maskType", maskType}};
    return b;
}

/// How many records the check adds for the block at `path`; it always answers true.
std::size_t reports(HD_0001& check, const kxhost::Model& model, const std::string& path) {
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(model, path));
    EXPECT_TRUE(outcome.answer);
    return outcome.records.size();
}

// The empty mask type lists the unmasked Lag block; it is not a wildcard for any mask.
constexpr char kOneRow[] = R"([{"name":["Lag"],"masktype":[""]}])";
// One type may take several rows, one for each mask type. The unmasked block is not listed here.
constexpr char kTwoMasks[] = R"([{"name":["Lag"],"masktype":["Slow"]},{"name":["Lag"],"masktype":["Fast"]}])";
constexpr char kLowerCaseRow[] = R"([{"name":["lag"],"masktype":[""]}])";

// One table and mode, the block to judge, and whether it must be reported.
struct ListCase {
    const char* label;
    // The whole JSON list, not the bare word, so that empty texts and lists of several texts can
    // be tried.
    const char* mode;
    const char* rows;
    json subject;  // a block named "B"
    bool reported;
};

const ListCase kListCases[] = {
    {"AllowedListedUnmasked", R"(["Allowed"])", kOneRow, block("B", "Lag"), false},
    {"AllowedListedEmptyMask", R"(["Allowed"])", kOneRow, block("B", "Lag", ""), false},
    {"AllowedOtherType", R"(["Allowed"])", kOneRow, block("B", "Scale"), true},
    {"AllowedListedTypeOtherMask", R"(["Allowed"])", kOneRow, block("B", "Lag", "Custom"), true},
    {"AllowedTypeNamePrefix", R"(["Allowed"])", kOneRow, block("B", "LagX"), true},
    {"ProhibitedListedUnmasked", R"(["Prohibited"])", kOneRow, block("B", "Lag"), true},
    {"ProhibitedOtherType", R"(["Prohibited"])", kOneRow, block("B", "Scale"), false},
    {"ProhibitedListedTypeOtherMask", R"(["Prohibited"])", kOneRow, block("B", "Lag", "Custom"), false},
    {"AllowedFirstMask", R"(["Allowed"])", kTwoMasks, block("B", "Lag", "Slow"), false},
    {"AllowedSecondMask", R"(["Allowed"])", kTwoMasks, block("B", "Lag", "Fast"), false},
    {"AllowedUnlistedMask", R"(["Allowed"])", kTwoMasks, block("B", "Lag", "Medium"), true},
    {"AllowedMaskCaseDiffers", R"(["Allowed"])", kTwoMasks, block("B", "Lag", "slow"), true},
    {"AllowedNoMaskAmongMasks", R"(["Allowed"])", kTwoMasks, block("B", "Lag"), true},
    {"ProhibitedSecondMask", R"(["Prohibited"])", kTwoMasks, block("B", "Lag", "Fast"), true},
    {"ProhibitedUnlistedMask", R"(["Prohibited"])", kTwoMasks, block("B", "Lag", "Medium"), false},
    {"AllowedNameCaseDiffers", R"(["Allowed"])", kLowerCaseRow, block("B", "Lag"), true},
    {"ProhibitedNameCaseDiffers", R"(["Prohibited"])", kLowerCaseRow, block("B", "Lag"), false},
    {"AllowedNonAsciiName", R"(["Allowed"])", R"([{"name":["Verz\u00f6gerung"],"masktype":["\u00e4"]}])",
     block("B", "Verz\u00f6gerung", "\u00e4"), false},
    {"AllowedEmptyTable", R"(["Allowed"])", "[]", block("B", "Lag"), true},
    {"ProhibitedEmptyTable", R"(["Prohibited"])", "[]", block("B", "Lag"), false},
    // Only the exact text of the "Allowed" message selects the allowed mode.
    {"ModeLowerCase", R"(["allowed"])", kOneRow, block("B", "Lag"), true},
    {"ModeUpperCase", R"(["ALLOWED"])", kOneRow, block("B", "Lag"), true},
    {"ModeTrailingBlank", R"(["Allowed "])", kOneRow, block("B", "Lag"), true},
    {"ModeLeadingBlank", R"([" Allowed"])", kOneRow, block("B", "Lag"), true},
    {"ModeEmptyText", R"([""])", kOneRow, block("B", "Lag"), true},
    {"ModeOtherWord", R"(["Permitted"])", kOneRow, block("B", "Lag"), true},
    {"ModeFirstTextCounts", R"(["Allowed","Prohibited"])", kOneRow, block("B", "Lag"), false},
    {"ModeLaterTextIgnored", R"(["Prohibited","Allowed"])", kOneRow, block("B", "Lag"), true},
    // A row without a type name is skipped; one without a mask type lists the unmasked block.
    {"RowWithoutName", R"(["Prohibited"])", R"([{"name":[],"masktype":[""]}])", block("B", ""), false},
    {"RowWithoutMaskType", R"(["Allowed"])", R"([{"name":["Lag"],"masktype":[]}])", block("B", "Lag"), false},
    {"RowWithoutMaskTypeNotMasked", R"(["Allowed"])", R"([{"name":["Lag"],"masktype":[]}])",
     block("B", "Lag", "Custom"), true},
};

class HD_0001Lists : public kxtest::BlockCheckTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(HD_0001Lists, JudgesTheBlockByItsTypeAndMaskType) {
    const ListCase& c = GetParam();
    // Must come before the check is constructed and must outlive its use, so it is a named object
    // and not a temporary.
    const kxtest::ScopedConfiguration configuration(configurations({settings(c.mode, c.rows)}));
    const auto model = kxtest::modelOf({c.subject});
    // Constructed with the configuration in place, it has the mode and table of type 0 without a
    // call to readCustomization.
    HD_0001 check;
    const kxtest::CheckOutcome outcome = kxtest::runCheck(check, kxtest::block(*model, "m/B"));
    EXPECT_TRUE(outcome.answer);
    // The count is 0 or 1 even where a table has several rows: a block gives one record, not one
    // for each row.
    ASSERT_EQ(outcome.records.size(), c.reported ? 1u : 0u);
    if (!c.reported) return;
    const auto& record = *outcome.records.front();
    EXPECT_EQ(record.checkId(), "morvane.plenar.hd_0001");
    EXPECT_EQ(record.resultId(), "hd_0001");
    EXPECT_EQ(record.checkStatus(), 4);
    EXPECT_EQ(record.description(), kxtest::messageText("Pravix:styleguide:hd_0001_description"));
    EXPECT_EQ(record.statusText(), kxtest::messageText("Pravix:styleguide:hd_0001_warn"));
    EXPECT_EQ(record.recAction(), kxtest::messageText("Pravix:styleguide:hd_0001_rec_action"));
}

INSTANTIATE_TEST_SUITE_P(Table, HD_0001Lists, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A model for tests that judge several blocks with one check.
class HD_0001Test : public kxtest::BlockCheckTest {
protected:
    // The first three blocks have the same name and type, so a path such as m/Scale tells which
    // type is judged. The Group block holds a second Lag block, with the path m/Excluded/Lag, for
    // tests of the scope.
    std::unique_ptr<kxhost::Model> model = kxtest::modelOf(
        {block("Lag", "Lag"), block("Scale", "Scale"), block("Gain", "Gain"),
         {{"name", "Excluded"}, {"type", "Group"}, {"typeCode", 139}, {"blocks", {block("Lag", "Lag")}}}});
};

// The prohibited mode is the starting state. An unconfigured check therefore reports nothing, as
// its table is empty; in the allowed mode an empty table would report each block.
TEST_F(HD_0001Test, WithoutAModeTheTableListsProhibitedBlocks) {
    HD_0001 unconfigured;
    for (const char* path : {"m/Lag", "m/Scale", "m/Excluded"}) EXPECT_EQ(reports(unconfigured, *model, path), 0u);

    // The empty mode list sets no mode, but the rows are read all the same.
    const kxtest::ScopedConfiguration configuration(configurations({settings("[]", kOneRow)}));
    HD_0001 check;
    EXPECT_EQ(reports(check, *model, "m/Lag"), 1u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 0u);
}

// The mode outlives a read that brings none, so the same configuration type can judge differently
// depending on what was read before it.
TEST_F(HD_0001Test, AModeListWithoutValueKeepsTheMode) {
    // The three types have the same table and differ in the mode list alone: allowed, none,
    // prohibited.
    const kxtest::ScopedConfiguration configuration(configurations(
        {settings(R"(["Allowed"])", kOneRow), settings("[]", kOneRow), settings(R"(["Prohibited"])", kOneRow)}));
    HD_0001 check;
    // Scale is not in the table, so it is reported in the allowed mode and passed in the
    // prohibited one; Lag behaves the other way round.
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u);
    check.readCustomization(kTypeOne);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u) << "still the allowed mode";
    EXPECT_EQ(reports(check, *model, "m/Lag"), 0u);
    // Type 2 switches to prohibited. Reading type 1 again then gives the opposite of its first
    // result.
    check.readCustomization(vkcheck::config::CONFIGTYPE{2});
    check.readCustomization(kTypeOne);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 0u) << "still the prohibited mode";
    EXPECT_EQ(reports(check, *model, "m/Lag"), 1u);
}

// A read replaces the rows instead of adding to them, and it takes over the scope of the new type
// as well.
TEST_F(HD_0001Test, ASecondReadDropsTheFirstTable) {
    const kxtest::ScopedConfiguration configuration(
        configurations({settings(R"(["Allowed"])", kOneRow),
                        settings(R"(["Allowed"])", R"([{"name":["Scale"],"masktype":[""]}])", R"(["m/Excluded"])")}));
    HD_0001 check;
    EXPECT_EQ(reports(check, *model, "m/Lag"), 0u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u);
    // Not reported because Lag is allowed by type 0, which excludes nothing.
    EXPECT_EQ(reports(check, *model, "m/Excluded/Lag"), 0u);

    check.readCustomization(kTypeOne);
    // Had the rows been merged, Lag would still be allowed here.
    EXPECT_EQ(reports(check, *model, "m/Lag"), 1u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 0u);
    // Type 1 no longer allows Lag, so the exclusion alone keeps this block from being reported,
    // unlike m/Lag above.
    EXPECT_EQ(reports(check, *model, "m/Excluded/Lag"), 0u) << "the scope of type 1 applies";
}

// Mode and table belong to each object: after cloning, a read on either side must not show on the
// other.
TEST_F(HD_0001Test, ACloneKeepsItsOwnTable) {
    const kxtest::ScopedConfiguration configuration(configurations(
        {settings(R"(["Allowed"])", kOneRow), settings(R"(["Prohibited"])", R"([{"name":["Gain"],"masktype":[""]}])")}));
    HD_0001 source;
    // Copied while the source holds type 0, so the clone starts with the allowed mode and the Lag
    // row.
    const std::unique_ptr<edittimecheck::CheckBase> copy(source.clone());
    // The reference form throws if the clone has another type, which fails the test before any
    // judgement. The object stays owned by `copy`.
    auto& clone = dynamic_cast<HD_0001&>(*copy);
    // Read after cloning: the source now prohibits Gain, and the clone must still allow just Lag.
    source.readCustomization(kTypeOne);

    EXPECT_EQ(reports(clone, *model, "m/Lag"), 0u);
    EXPECT_EQ(reports(clone, *model, "m/Gain"), 1u);
    EXPECT_EQ(reports(source, *model, "m/Lag"), 0u);
    EXPECT_EQ(reports(source, *model, "m/Gain"), 1u);
    // Lag and Gain give the same counts for both objects, though for different reasons. Scale
    // tells them apart: the source, which prohibits Gain alone, passes it, and the clone, which
    // allows Lag alone, reports it.
    EXPECT_EQ(reports(source, *model, "m/Scale"), 0u);
    EXPECT_EQ(reports(clone, *model, "m/Scale"), 1u);

    // The other direction: now the clone reads and the source must keep its prohibited mode, in
    // which Scale passes.
    clone.readCustomization(vkcheck::config::CONFIGTYPE{0});
    EXPECT_EQ(reports(source, *model, "m/Scale"), 0u) << "the source is untouched by the clone's read";
}

// Rows are taken over one by one, so a failure leaves a shorter table and not an empty one.
TEST_F(HD_0001Test, ARowThatFailsToReadEndsTheTableAndKeepsTheRowsBefore) {
    // The second row lacks its "masktype" member: a host error that the check swallows.
    const kxtest::ScopedConfiguration configuration(configurations({settings(
        R"(["Allowed"])", R"([{"name":["Lag"],"masktype":[""]},{"name":["Scale"]},{"name":["Gain"],"masktype":[""]}])",
        R"(["m/Excluded"])")}));
    // The constructor reads the faulty table and must not throw.
    HD_0001 check;
    EXPECT_EQ(reports(check, *model, "m/Lag"), 0u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u);
    // The Gain row is complete, but it stands behind the failing one and is not reached. In the
    // allowed mode the block is therefore reported.
    EXPECT_EQ(reports(check, *model, "m/Gain"), 1u);
    EXPECT_EQ(reports(check, *model, "m/Excluded/Lag"), 0u) << "the scope settings are applied all the same";
}

/// A row whose properties cannot be read.
class FailingRow : public ConfigData {
public:
    // Throws for any property name, so the failure comes with the first text the check asks of
    // this row.
    StringList getStringProperty(const std::u16string&) const override {
        throw kxhost::HostError("row unreadable in the test", "kxtest:config:row");
    }
};

/// A structure that has none of the members asked for, without failing.
class HollowStructure : public ConfigData {
public:
    // Stands for a structure that is present but empty: the lookup answers null where FailingRow
    // throws.
    std::shared_ptr<ConfigData> getStructDataProperty(const std::u16string&) const override { return nullptr; }
};

/// A configuration built in the test: the mode, the table's rows and the scope
/// exclusions of hd_0001, each lookup optionally failing.
class SubstituteConfiguration : public vkcheck::config::Configuration {
public:
    // The fields are public and are looked at on each call, so a test can change them between two
    // reads of the same check.
    StringList mode;
    std::vector<std::shared_ptr<ConfigData>> rows;
    // When set, `rows` is ignored; reset it to go back to the rows.
    std::shared_ptr<ConfigData> properties;  // replaces the structure made from `rows`
    bool modeFails = false;
    std::vector<std::string> exclusions;

    // Name and mask type are lists with one text each, the same form as ["Lag"] in the JSON
    // tables.
    static std::shared_ptr<ConfigData> row(const std::u16string& name, const std::u16string& maskType) {
        return std::make_shared<ConfigData>(std::vector<ConfigData::Member>{
            {u"name", std::make_shared<ConfigData>(StringList{name})},
            {u"masktype", std::make_shared<ConfigData>(StringList{maskType})}});
    }

    // Returns a reference to the member, so the object has to stay alive while the caller uses the
    // list.
    const StringList& getInputParameterByIndex(const std::u16string& checkId, int index) const override {
        EXPECT_EQ(checkId, u"morvane.plenar.hd_0001");
        // The mode is the third input parameter, as in the text that settings() builds.
        EXPECT_EQ(index, 2);
        if (modeFails) throw kxhost::HostError("mode unreadable in the test", "kxtest:config:mode");
        return mode;
    }

    // Rebuilds the nesting the check walks through: InputParameters, then the parameter "3", then
    // its value, then one member for each row.
    std::shared_ptr<ConfigData> getCheckProperties(const std::u16string& checkId) const override {
        EXPECT_EQ(checkId, u"morvane.plenar.hd_0001");
        if (properties) return properties;
        std::vector<ConfigData::Member> members;
        // Rows are keyed by their position as text, "0", "1" and so on. A null row keeps its place
        // and is passed on as a null member.
        for (std::size_t i = 0; i < rows.size(); ++i) members.emplace_back(fl::i18n::to_ustring(std::to_string(i)), rows[i]);
        auto value = std::make_shared<ConfigData>(std::vector<ConfigData::Member>{
            {u"name", std::make_shared<ConfigData>(StringList{u"blocks"})},
            {u"value", std::make_shared<ConfigData>(std::move(members))}});
        auto parameters = std::make_shared<ConfigData>(std::vector<ConfigData::Member>{{u"3", value}});
        return std::make_shared<ConfigData>(std::vector<ConfigData::Member>{{u"InputParameters", parameters}});
    }

    const std::vector<std::string>& scopeExclusions(const std::string&) const override { return exclusions; }
};

// Two failures at different points: a row in the middle of the table, then the mode, which is read
// before the table.
TEST_F(HD_0001Test, AFailingConfigurationKeepsTheRowsReadBeforeAndAppliesTheScope) {
    auto configuration = std::make_shared<SubstituteConfiguration>();
    configuration->mode = {u"Allowed"};
    // The third row throws, so the table ends up with Lag and Scale.
    configuration->rows = {SubstituteConfiguration::row(u"Lag", u""), SubstituteConfiguration::row(u"Scale", u""),
                           std::make_shared<FailingRow>(), SubstituteConfiguration::row(u"Gain", u"")};
    configuration->exclusions = {"m/Excluded"};
    const kxtest::ScopedConfigurationObject installed(configuration);

    HD_0001 check;
    EXPECT_EQ(reports(check, *model, "m/Lag"), 0u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 0u);
    EXPECT_EQ(reports(check, *model, "m/Gain"), 1u) << "rows after the failing one are not read";
    // A Group block is not in the table and would be reported in the allowed mode, so a count of 0
    // shows that the scope was applied after the failure.
    EXPECT_EQ(reports(check, *model, "m/Excluded"), 0u);

    // A failure before the table leaves it empty and the mode as it was.
    configuration->modeFails = true;
    // Reads type 0 again from the same configuration object, which now fails at the mode.
    check.readCustomization(vkcheck::config::CONFIGTYPE{0});
    // The earlier rows are gone, for Lag was allowed before and is reported now. The mode is still
    // the allowed one: with an empty table the prohibited mode would report nothing.
    EXPECT_EQ(reports(check, *model, "m/Lag"), 1u);
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u);
    // The same type as m/Lag, which was just reported; the exclusion makes the difference and so
    // was applied once more.
    EXPECT_EQ(reports(check, *model, "m/Excluded/Lag"), 0u);
}

// A null structure or row counts as absent, not as a failure.
TEST_F(HD_0001Test, MissingTableStructuresAreNoRows) {
    auto configuration = std::make_shared<SubstituteConfiguration>();
    configuration->mode = {u"Allowed"};
    // Replaces the whole structure, so the lookup of the parameters already finds nothing.
    configuration->properties = std::make_shared<HollowStructure>();
    const kxtest::ScopedConfigurationObject installed(configuration);

    HD_0001 check;
    EXPECT_EQ(reports(check, *model, "m/Lag"), 1u) << "allowed mode with nothing allowed";

    // With the replacement gone, getCheckProperties builds its structure from `rows` again.
    configuration->properties.reset();
    configuration->rows = {nullptr, SubstituteConfiguration::row(u"Lag", u"")};
    check.readCustomization(vkcheck::config::CONFIGTYPE{0});
    // The Lag row behind the null one is still read. This is the difference from a row that
    // throws, which ends the table.
    EXPECT_EQ(reports(check, *model, "m/Lag"), 0u) << "a missing row is skipped";
    // Shows that the mode is still the allowed one and that the null row did not turn into an
    // entry that lets other blocks pass.
    EXPECT_EQ(reports(check, *model, "m/Scale"), 1u);
}

}  // namespace
