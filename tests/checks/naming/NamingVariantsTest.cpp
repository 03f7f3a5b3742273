// Which blocks each naming family examines and which of their names it
// judges. The regex and keyword class of a family must agree.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostFixture.hpp"
#include "checks/naming/BlockNamingChecks.hpp"
#include "checks/naming/PortNamingChecks.hpp"
#include "checks/naming/SubsystemNamingChecks.hpp"

namespace {

using namespace vkcheck_stelm;
using namespace kxtest;
using Names = std::vector<std::string>;

// The caller gives the type name and the type code separately, so they must be kept in step: Entry
// goes with 70, Exit with 71 and Trigger with 94.
json port(const std::string& name, const char* type, int typeCode, json extra = json::object()) {
    return blockJson(name, type, typeCode, std::move(extra));
}

// Gives extra members for port(), not a whole block. The nested braces make an object under "port"
// with three keys.
json composite(const std::string& portName, const std::string& element) {
    return {{"port", {{"composite", true}, {"portName", portName}, {"element", element}}}};
}

// Works on its own copy, and lets a default name be combined with composite members, as for Out1.
json defaultNamed(json members) {
    members["defaultName"] = true;
    return members;
}

/// One model with a block of every kind that the selection rules tell apart.
class NamingVariantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::loadShippedCatalogs();
        // Flagged is a subsystem by its flag while its type is not Group, and trig carries a port
        // name and an element with composite off, which must be ignored.
        model_ = modelOf(json::array({
            blockJson("Plain", "Group", 139),
            blockJson("Virtual", "Group", 139, {{"virtual", true}}),
            blockJson("Group1", "Group", 139, {{"defaultName", true}}),
            blockJson("Fn", "Group", 139, {{"function", true}}),
            blockJson("VirtualFn", "Group", 139, {{"function", true}, {"virtual", true}}),
            blockJson("Group2", "Group", 139, {{"defaultName", true}, {"virtual", true}}),
            blockJson("Flagged", "Container", 20, {{"subsystem", true}}),
            blockJson("Scale", "Scaler", 12),
            blockJson("Scaler1", "Scaler", 12, {{"defaultName", true}}),
            port("speed", "Entry", 70),
            port("In1", "Entry", 70, {{"defaultName", true}}),
            port("Out1", "Exit", 71, defaultNamed(composite("bus", "speed.raw"))),
            port("torque", "Exit", 71, composite("bus_out", "a.b.c")),
            port("trig", "Trigger", 94, {{"port", {{"composite", false}, {"portName", "bus"}, {"element", "x.y"}}}}),
            blockJson("Chart", "Chart", 300,
                      {{"chart", true},
                       {"blocks", json::array({port("In2", "Entry", 70, {{"defaultName", true}}),
                                               blockJson("Inner", "Scaler", 12)})}}),
        }));
    }

    // The pointer belongs to model_ and is valid only while the fixture lives.
    const VKBlock* at(const std::string& path) const { return kxtest::block(*model_, pathOf(path)); }

    // As a member declared before model_, it is constructed before SetUp runs and destroyed after
    // the model, so it spans the model's whole life.
    kxtest::ScopedConfiguration noConfiguration_{R"({"configurations": {}})"};
    std::unique_ptr<kxhost::Model> model_;
};

// One row of expectations, looked up by path. The port and block tests fill the last value with a
// copy of examined and do not read it.
struct SelectionCase {
    const char* path;
    bool examined;
    bool examinedWithVirtual;  // subsystem family only
};

// The two columns differ only for Virtual, which is admitted when virtual subsystems are asked
// for. Group2 and VirtualFn stay out even then, because a default name or the function flag
// outweighs that option.
TEST_F(NamingVariantsTest, SubsystemFamilyExaminesNamedSubsystemsThatAreNoFunctionBlocks) {
    const SelectionCase cases[] = {
        {"Plain", true, true},       {"Virtual", false, true}, {"Group1", false, false},
        {"Fn", false, false},        {"VirtualFn", false, false}, {"Group2", false, false},
        {"Flagged", true, true},     {"Scale", false, false},     {"speed", false, false},
    };
    // The pattern "x" is only there to construct the check: this test asks what is selected, not
    // what matches. The last argument admits virtual subsystems.
    const SubsystemNamingRegexCheck regex("morvane.orvik.jc_0201", "jc_0201_a", "x", false);
    const SubsystemNamingKeywordCheck keyword("morvane.orvik.jc_0201", "jc_0201_f", false);
    const SubsystemNamingRegexCheck regexWithVirtual("morvane.orvik.jc_0201", "jc_0201_a", "x", true);
    const SubsystemNamingKeywordCheck keywordWithVirtual("morvane.orvik.jc_0201", "jc_0201_f", true);
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(regex.shouldCheckBlock(at(c.path)), c.examined);
        EXPECT_EQ(keyword.shouldCheckBlock(at(c.path)), c.examined);
        EXPECT_EQ(regexWithVirtual.shouldCheckBlock(at(c.path)), c.examinedWithVirtual);
        EXPECT_EQ(keywordWithVirtual.shouldCheckBlock(at(c.path)), c.examinedWithVirtual);
    }
    EXPECT_EQ(regex.getNamesToCheck(at("Plain")), Names{"Plain"});
    // This check was built without virtual subsystems, yet it still gives the name:
    // getNamesToCheck does not repeat the selection, so shouldCheckBlock has to be asked
    // separately.
    EXPECT_EQ(keyword.getNamesToCheck(at("Virtual")), Names{"Virtual"});
}

// A default name does not exclude a port here, because its port name and element may still need
// judging. A port inside a chart counts too.
TEST_F(NamingVariantsTest, PortFamilyExaminesEveryPortBlock) {
    const SelectionCase cases[] = {
        {"speed", true, true},  {"In1", true, true},    {"Out1", true, true},   {"torque", true, true},
        {"trig", true, true},   {"Chart/In2", true, true}, {"Plain", false, false}, {"Scale", false, false},
    };
    const PortNamingRegexCheck regex("morvane.orvik.jc_0211", "jc_0211_a", "x");
    const PortNamingKeywordCheck keyword("morvane.orvik.jc_0211", "jc_0211_f");
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(regex.shouldCheckBlock(at(c.path)), c.examined);
        EXPECT_EQ(keyword.shouldCheckBlock(at(c.path)), c.examined);
    }
}

// Out1 has a default name, so only "bus" and "speed_raw" are left, while torque gives its own name
// first and then "bus_out" and "a_b_c". In1 is examined but yields an empty list. For trig,
// composite is false, so "bus" and "x.y" are passed over.
TEST_F(NamingVariantsTest, PortFamilyJudgesOwnNameUnlessDefaultThenPortNameAndElement) {
    const struct {
        const char* path;
        Names names;
    } cases[] = {
        {"speed", {"speed"}},
        {"In1", {}},
        {"Out1", {"bus", "speed_raw"}},
        {"torque", {"torque", "bus_out", "a_b_c"}},
        {"trig", {"trig"}},
    };
    const PortNamingRegexCheck regex("morvane.orvik.jc_0211", "jc_0211_a", "x");
    const PortNamingKeywordCheck keyword("morvane.orvik.jc_0211", "jc_0211_f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(regex.getNamesToCheck(at(c.path)), c.names);
        EXPECT_EQ(keyword.getNamesToCheck(at(c.path)), c.names);
    }
}

// Flagged is examined by this family and by the subsystem family alike, whereas Plain belongs to
// the latter alone. Inner has no default name and is left out for lying in a chart.
TEST_F(NamingVariantsTest, BlockFamilyLeavesOutPortsSubsystemsChartContentsAndDefaultNames) {
    const SelectionCase cases[] = {
        {"Scale", true, true},     {"Flagged", true, true},   {"Scaler1", false, false},
        {"Chart/Inner", false, false}, {"Plain", false, false}, {"Virtual", false, false},
        {"speed", false, false},   {"torque", false, false},  {"trig", false, false},
    };
    const BlockNamingRegexCheck regex("morvane.orvik.jc_0231", "jc_0231_a", "x");
    const BlockNamingKeywordCheck keyword("morvane.orvik.jc_0231", "jc_0231_f");
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(regex.shouldCheckBlock(at(c.path)), c.examined);
        EXPECT_EQ(keyword.shouldCheckBlock(at(c.path)), c.examined);
    }
    EXPECT_EQ(regex.getNamesToCheck(at("Scale")), Names{"Scale"});
    EXPECT_EQ(keyword.getNamesToCheck(at("Scale")), Names{"Scale"});
}

TEST_F(NamingVariantsTest, BlocksThatAFamilyLeavesOutAreNeverReported) {
    // Names that break the rule, on blocks the family does not examine.
    const auto model = modelOf(json::array({
        blockJson("bad name", "Group", 139, {{"virtual", true}}),
        blockJson("bad name", "Scaler", 12, {{"defaultName", true}}),
        blockJson("bad name", "Entry", 70, {{"defaultName", true}}),
    }));
    // The three blocks share one name, so they are told apart by their index in the array above.
    const auto& blocks = model->blocks();
    SubsystemNamingRegexCheck subsystems("morvane.orvik.jc_0201", "jc_0201_a", "[^a-z_A-Z_0-9]", false);
    BlockNamingRegexCheck others("morvane.orvik.jc_0231", "jc_0231_a", "[^a-z_A-Z_0-9]");
    PortNamingRegexCheck ports("morvane.orvik.jc_0211", "jc_0211_a", "[^a-z_A-Z_0-9]");
    EXPECT_TRUE(kxtest::runCheck(subsystems, blocks[0].get()).records.empty());
    EXPECT_TRUE(kxtest::runCheck(others, blocks[1].get()).records.empty());
    EXPECT_TRUE(kxtest::runCheck(ports, blocks[2].get()).records.empty());

    // The counterpart to the empty results: once virtual blocks are admitted, the same block gives
    // one record for the space in "bad name". So the selection, not a pattern that fails to match,
    // kept it quiet before.
    SubsystemNamingRegexCheck subsystemsWithVirtual("morvane.orvik.jc_0201", "jc_0201_a", "[^a-z_A-Z_0-9]", true);
    EXPECT_EQ(kxtest::runCheck(subsystemsWithVirtual, blocks[0].get()).records.size(), 1u);
}

// Both blocks have default names, so only the port name and the element are judged. "speed.raw"
// becomes "speed_raw" and passes both patterns; "speed._raw" becomes "speed__raw", whose two
// underscores in a row match the second. Without the replacement the full stop itself would match
// the character pattern.
TEST_F(NamingVariantsTest, ElementPathFullStopsAreJudgedAsUnderscores) {
    const auto model = modelOf(json::array({
        port("In1", "Entry", 70, defaultNamed(composite("bus", "speed.raw"))),
        port("In2", "Entry", 70, defaultNamed(composite("bus", "speed._raw"))),
    }));
    const VKBlock* dotted = model->blocks()[0].get();
    const VKBlock* dottedUnderscore = model->blocks()[1].get();
    PortNamingRegexCheck characters("morvane.orvik.jc_0211", "jc_0211_a", "[^a-z_A-Z_0-9]");
    PortNamingRegexCheck doubleUnderscore("morvane.orvik.jc_0211", "jc_0211_e", "[_][_]");

    EXPECT_TRUE(kxtest::runCheck(characters, dotted).records.empty());
    EXPECT_TRUE(kxtest::runCheck(doubleUnderscore, dotted).records.empty());
    EXPECT_TRUE(kxtest::runCheck(characters, dottedUnderscore).records.empty());
    EXPECT_EQ(kxtest::runCheck(doubleUnderscore, dottedUnderscore).records.size(), 1u);
}

}  // namespace
