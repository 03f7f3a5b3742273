// What every composite parent shares: it examines no block itself, explains
// its guideline (title caused by the description), has its own help, kind 3
// and a clone of its own class, and every sub-check it makes carries its
// check ID. Each parent's own rules are tested beside the parent.

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "checks/blocks/JC_0610.hpp"
#include "checks/blocks/JC_0630.hpp"
#include "checks/naming/JC_0201.hpp"
#include "checks/naming/JC_0211.hpp"
#include "checks/naming/JC_0231.hpp"
#include "support/HostFixture.hpp"

namespace {

using namespace kxtest;

// One row per parent. The tests run on the parent that make returns and take the expected IDs from
// guideline.
struct ParentCase {
    const char* guideline;
    std::function<std::shared_ptr<edittimecheck::CheckBase>()> make;
    json block;     // a block the parent's rules judge
    json switches;  // input parameters that switch every rule on
    // The value the parent itself must carry; it is false for jc_0630 alone.
    bool firstHostFlag;
};

/// Switches by name, each "true".
json switchesByName(const std::string& guideline, const std::string& letters) {
    // Starts as an array, so that no letters give an empty list and not null. For jc_0610 and the
    // letters ab the result holds jc_0610_a and jc_0610_b, each with the list ["true"].
    json parameters = json::array();
    for (char letter : letters) parameters.push_back({{"name", guideline + "_" + letter}, {"value", {"true"}}});
    return parameters;
}

// Returns the base pointer for each parent class, so that its instances all fit the one function
// type in ParentCase.
template <class Parent>
std::shared_ptr<edittimecheck::CheckBase> make() {
    return std::make_shared<Parent>();
}

// jc_0201 is switched by the positions 1 to 6, the others by name. The name _a__b_ has a leading,
// a trailing and a double underscore, so a parent that judged blocks itself would have something
// to report.
const ParentCase kParents[] = {
    {"jc_0201", make<vkcheck_stelm::JC_0201>, blockJson("_a__b_", "Group", 139),
     positionalParameters({{1, {"true"}}, {2, {"true"}}, {3, {"true"}}, {4, {"true"}}, {5, {"true"}}, {6, {"true"}}},
                          8),
     true},
    {"jc_0211", make<vkcheck_stelm::JC_0211>, blockJson("_a__b_", "Entry", 70), switchesByName("jc_0211", "abcdef"), true},
    {"jc_0231", make<vkcheck_stelm::JC_0231>, blockJson("_a__b_", "Scaler", 12), switchesByName("jc_0231", "abcdef"), true},
    {"jc_0610", make<vkcheck_stelm::JC_0610>, blockJson("B", "Combine", 104, {{"params", {{"Inputs", "/"}}}}),
     switchesByName("jc_0610", "ab"), true},
    {"jc_0630", make<vkcheck_stelm::JC_0630>,
     blockJson("B", "Selector", 90,
               {{"attributeCode", 0},
                {"params", {{"DataPortOrder", "Zero-based contiguous"}, {"Inputs", "1"},
                            {"DataPortForDefault", "Last data port"}, {"DiagnosticForDefault", "Error"}}}}),
     switchesByName("jc_0630", "abc"), false},
};

class CompositeParents : public BlockCheckTest, public ::testing::WithParamInterface<ParentCase> {
protected:
    // For jc_0610 this gives morvane.orvik.jc_0610.
    std::string checkId() const { return std::string("morvane.orvik.") + GetParam().guideline; }
    std::string messageId(const char* key) const { return std::string("Pravix:orvik:") + GetParam().guideline + key; }
};

TEST_P(CompositeParents, ExamineNoBlockAndExplainTheirGuideline) {
    const ScopedConfiguration configuration(R"({"configurations": {}})");
    const auto model = modelOf(json::array({GetParam().block}));
    const auto parent = GetParam().make();
    EXPECT_EQ(parent->getCheckId(), checkId());
    EXPECT_EQ(parent->firstHostFlag, GetParam().firstHostFlag);
    EXPECT_EQ(parent->getCheckKind(), 3);

    // The block breaks rules of the guideline, yet the parent answers true and records nothing:
    // judging is left to the sub-checks.
    const CheckOutcome outcome = runCheck(*parent, firstBlock(*model));
    EXPECT_TRUE(outcome.answer);
    EXPECT_TRUE(outcome.records.empty());

    const json diagnostic = parseDiagnostic(parent->getDiagnosticJSON(nullptr));
    // Fatal, because indexing a const json past its end is undefined.
    ASSERT_EQ(diagnostic["items"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["id"], messageId("_title"));
    // The expected text is looked up by its ID, so rewording a message does not break the test.
    EXPECT_EQ(diagnostic["items"][0]["message"], narrow(messageText(messageId("_title"))));
    ASSERT_EQ(diagnostic["items"][0]["causes"].size(), 1u);
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["id"], messageId("_description"));
    EXPECT_EQ(diagnostic["items"][0]["causes"][0]["items"][0]["message"],
              narrow(messageText(messageId("_description"))));
}

TEST_P(CompositeParents, HaveTheirOwnHelpAndClone) {
    const auto parent = GetParam().make();
    const edittimecheck::CheckHelpPtr help = parent->getHelp(nullptr);
    ASSERT_TRUE(help);
    EXPECT_EQ(help->getScopeId(), "pv.kx.orvik");
    EXPECT_EQ(help->getTitleId(), checkId());

    // The unique_ptr takes ownership of the clone.
    const std::unique_ptr<edittimecheck::CheckBase> clone(parent->clone());
    // typeid on the dereferenced pointers gives the dynamic class, so a parent that inherited
    // another class's clone would fail here.
    EXPECT_EQ(typeid(*clone), typeid(*parent));
    EXPECT_EQ(clone->getCheckId(), parent->getCheckId());
}

TEST_P(CompositeParents, EverySubCheckCarriesTheParentsCheckId) {
    const ScopedConfiguration configuration(configurationOf(checkId(), GetParam().switches));
    const auto checks = GetParam().make()->getChecks(vkcheck::config::CONFIGTYPE{0});
    // Without this the loop would pass on an empty list.
    EXPECT_FALSE(checks.empty());
    for (const auto& check : checks) {
        // Ends the test before a null sub-check is dereferenced.
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->getCheckId(), checkId()) << check->subCheckId;
    }
}

INSTANTIATE_TEST_SUITE_P(Guidelines, CompositeParents, ::testing::ValuesIn(kParents),
                         [](const auto& info) { return std::string(info.param.guideline); });

}  // namespace
