// The one start-up of the checks, in this process with the real runtime and
// framework: what each failure says and leaves behind, the configuration
// problems told or refused, the checks prepared per type, and a configuration
// changed afterwards or refused without changing anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "edittimecheck/CheckManager.hpp"
#include "environment/CheckEnvironment.hpp"
#include "kxframework/BundleError.hpp"
#include "kxhost/HostError.hpp"
#include "support/Runner.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

using kxtest::runnerFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Stage = vkcheck::EnvironmentError::Stage;

/// The test bundle with the runner's test data, as withTestBundle gives them to the runner.
vkcheck::EnvironmentOptions testBundle() {
    // Each call returns fresh options that open successfully, so a case can change one field
    // without affecting the next. No configuration type is set here; the tests rely on the default
    // being 0.
    vkcheck::EnvironmentOptions options;
    options.catalogs = runnerFixture("catalogs");
    options.configuration.name = runnerFixture("config.json");
    options.root = kxtest::kRunnerFixtures;
    options.bundle = KXTEST_RUNNER_BUNDLE;
    return options;
}

// Counts what is registered in the check manager shared by the whole process, so leftovers of an
// earlier environment would be seen too.
std::size_t registered() { return edittimecheck::CheckManager::getInstance().registrations().size(); }

std::vector<std::string> leafIds(const vkcheck::CheckEnvironment& environment) {
    std::vector<std::string> ids;
    // A leaf goes by its sub-check ID if it has one and by its check ID otherwise, so a composite
    // check appears under its rule's name when the rule is the leaf.
    for (const auto& leaf : environment.session().leaves())
        ids.push_back(leaf.check->subCheckId.empty() ? leaf.check->getCheckId() : leaf.check->subCheckId);
    return ids;
}

std::vector<std::int32_t> configurationTypes() {
    std::vector<std::int32_t> types;
    for (const auto type : vkcheck::config::ConfigurationManager::getInstance(false).configurationTypes())
        types.push_back(type);
    // Sorted so that the comparisons do not depend on the order in which the manager hands out its
    // types.
    std::sort(types.begin(), types.end());
    return types;
}

/// The exception the failed step threw, nested in the environment's error.
template <class Cause>
bool causedBy(const vkcheck::EnvironmentError& error) {
    // Does nothing when no exception is nested, which then ends in false, as does a nested
    // exception of another type. A true therefore means that the cause is there and has the type
    // asked for.
    try {
        std::rethrow_if_nested(error);
    } catch (const Cause&) {
        return true;
    } catch (...) {
    }
    return false;
}

// One way to spoil the options of testBundle, with the stage and the message parts expected from
// it. A cause given as nullptr makes an empty function, and the test then skips the check for a
// nested exception.
struct Failure {
    const char* label;
    std::function<void(vkcheck::EnvironmentOptions&)> change;
    Stage stage;
    std::vector<std::string> messageParts;
    std::function<bool(const vkcheck::EnvironmentError&)> cause;  // none: the environment's own refusal
};

TEST(CheckEnvironment, EachFailureNamesItsPartAndLeavesNoCheckRegistered) {
    // The cases share one process and run one after another, so whatever a failed opening left
    // behind would reach the next case.
    const std::vector<Failure> cases = {
        {"catalog folder missing", [](auto& o) { o.catalogs = runnerFixture("absent"); }, Stage::Catalogs,
         {runnerFixture("absent")}, causedBy<kxhost::HostError>},
        {"locale without catalogs", [](auto& o) { o.locale = "xx"; }, Stage::Catalogs,
         {"--locale xx: no message catalog for this locale in " + runnerFixture("catalogs")}, nullptr},
        {"configuration malformed", [](auto& o) { o.configuration.name = runnerFixture("config_malformed.json"); },
         Stage::Configuration, {"config_malformed.json"}, causedBy<kxhost::HostError>},
        {"inline configuration malformed", [](auto& o) { o.configuration = {"the inline text", "{\"configurations\":"}; },
         Stage::Configuration, {"the inline text"}, causedBy<kxhost::HostError>},
        {"configuration type undefined", [](auto& o) { o.configurationType = 7; }, Stage::Configuration,
         {"--config-type 7: " + runnerFixture("config.json") + " defines no such configuration type (it defines: 0, 5)"},
         nullptr},
        {"no bundle library", [](auto& o) { o.bundle = runnerFixture("clean.json"); }, Stage::Bundle,
         {"bundle " + runnerFixture("clean.json"), "not a shared library"}, causedBy<kxframework::BundleError>},
        // The shipped bundle registers nothing without the guideline package below the root.
        {"no check registered", [](auto& o) { o.bundle = KXTEST_PLUGIN; }, Stage::Bundle,
         {"bundle " KXTEST_PLUGIN " registered no check (is the guideline package folder "
          "toolbox/vkcheck/styleguide/+vkcheck/+orvik missing below the root " + kxtest::kRunnerFixtures + "?)"},
         nullptr},
        {"strict: a check ID no check uses", [](auto& o) { o.strict = true; }, Stage::Configuration,
         {"--strict: 1 configuration problem"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        vkcheck::EnvironmentOptions options = testBundle();
        c.change(options);
        try {
            vkcheck::CheckEnvironment environment(options);
            // Reached only if the constructor did not throw; without it, a case that opens by
            // mistake would pass in silence.
            ADD_FAILURE() << "opened";
        } catch (const vkcheck::EnvironmentError& error) {
            EXPECT_EQ(error.stage(), c.stage);
            for (const auto& part : c.messageParts) EXPECT_THAT(error.what(), HasSubstr(part));
            if (c.cause) {
                EXPECT_TRUE(c.cause(error)) << "the step's own exception is not nested";
            }
        }
        // Asked after each failure, also for those in which the bundle had been given and the
        // refusal came from the configuration, as under strict.
        EXPECT_EQ(registered(), 0u);
    }
    // Nothing of a failed opening is in the way of the next one.
    EXPECT_EQ(vkcheck::CheckEnvironment(testBundle()).registrations().size(), 3u);
}

TEST(CheckEnvironment, ConfigurationProblemsAreToldAsWarningsOrUnderStrictAsErrors) {
    const std::string unused = runnerFixture("config.json") +
                               ": configuration type 0 names check ID \"kxtest.unused\", which no registered check uses";
    const std::string unknown = runnerFixture("config_unknown_members.json") + ": comment: unknown member, ignored";
    // Runs the same two problems with and without strict: the wording must stay the same, while
    // the flag passed along changes from warning to error and the opening is refused.
    const struct {
        const char* configuration;
        bool strict;
        std::pair<std::string, bool> firstTold;
        bool opens;
    } cases[] = {
        {"config.json", false, {unused, false}, true},
        {"config.json", true, {unused, true}, false},
        {"config_unknown_members.json", false, {unknown, false}, true},
        {"config_unknown_members.json", true, {unknown, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configuration) + (c.strict ? ", strict" : ""));
        std::vector<std::pair<std::string, bool>> told;
        vkcheck::EnvironmentOptions options = testBundle();
        options.configuration.name = runnerFixture(c.configuration);
        options.strict = c.strict;
        // The callback keeps each problem together with its error flag. The list is declared
        // outside the try block, so it is still there after a refused opening.
        options.complain = [&](const std::string& problem, bool error) { told.emplace_back(problem, error); };
        bool opened = false;
        try {
            const vkcheck::CheckEnvironment environment(options);
            opened = true;
        } catch (const vkcheck::EnvironmentError& error) {
            // Under strict the problems are told first, one by one, and the exception then carries
            // the summary that begins with `--strict: `.
            EXPECT_EQ(error.stage(), Stage::Configuration);
            EXPECT_THAT(error.what(), HasSubstr("--strict: "));
        }
        EXPECT_EQ(opened, c.opens);
        // Has to be an assertion that ends the test, since reading the front of an empty vector is
        // undefined. Just the first problem is compared, so others may follow it.
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.front(), c.firstTold);
    }
}

TEST(CheckEnvironment, PreparesTheChecksForItsTypeAndEmptiesTheCheckManagerWhenItGoes) {
    // The types differ in the last leaf alone: type 0 runs the rule `kxtest_composite_a`, type 5
    // its parent `kxtest.composite`.
    const struct {
        std::int32_t type;
        std::vector<std::string> leaves;
    } cases[] = {
        {0, {"kxtest.name", "kxtest.throwing", "kxtest_composite_a"}},
        {5, {"kxtest.name", "kxtest.throwing", "kxtest.composite"}},  // type 5 switches the rule off: the parent is the leaf
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        vkcheck::EnvironmentOptions options = testBundle();
        options.configurationType = c.type;
        {
            const vkcheck::CheckEnvironment environment(options);
            EXPECT_EQ(environment.configurationType(), c.type);
            // The number of registrations is the same for both types: the configuration decides
            // which leaves are prepared, not which checks are registered.
            EXPECT_EQ(environment.registrations().size(), 3u);
            EXPECT_EQ(leafIds(environment), c.leaves);
            std::vector<std::string> driven;
            // Filters the rules down to the driven ones; their result IDs must match the leaves
            // one for one and in the same order.
            for (const auto& rule : environment.rules())
                if (rule.driven) driven.push_back(rule.resultId);
            EXPECT_EQ(driven, c.leaves);  // one rule per leaf of another bundle's checks
        }
        // The environment went out of scope just above, and its end must have emptied the shared
        // check manager before the next type opens its own.
        EXPECT_EQ(registered(), 0u);
    }
}

TEST(CheckEnvironment, ReconfigurePreparesTheChecksAnewOrChangesNothing) {
    // One environment serves the whole test, so each step starts from the state the step before it
    // left.
    vkcheck::CheckEnvironment environment(testBundle());
    ASSERT_EQ(leafIds(environment).size(), 3u);

    // A source without text is read from the file its name gives. With text, the name serves in
    // messages, so even a malformed inline text can be told by name. The last case is well-formed
    // but defines type 3 where 0 is asked for.
    const struct {
        const char* label;
        vkcheck::ConfigurationSource configuration;
        std::int32_t type;
        std::string message;
    } refused[] = {
        {"type undefined", {runnerFixture("config.json"), std::nullopt}, 7, "--config-type 7: "},
        {"file missing", {runnerFixture("absent.json"), std::nullopt}, 0, "absent.json"},
        {"text malformed", {"the inline text", "[1,"}, 0, "the inline text"},
        {"text without the type", {"the inline text", R"({"configurations":{"3":{}}})"}, 0,
         "--config-type 0: the inline text defines no such configuration type (it defines: 3)"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        // Comparing addresses shows that a refusal keeps the very same session, not an equal one
        // built anew.
        const kxhost::CheckSession* before = &environment.session();
        try {
            environment.reconfigure(c.configuration, c.type);
            ADD_FAILURE() << "reconfigured";
        } catch (const vkcheck::EnvironmentError& error) {
            EXPECT_EQ(error.stage(), Stage::Configuration);
            EXPECT_THAT(error.what(), HasSubstr(c.message));
        }
        EXPECT_EQ(&environment.session(), before);
        EXPECT_EQ(environment.configurationType(), 0);
        // The configurations are held by a manager shared in the process, so a refused source must
        // not have replaced them there either: types 0 and 5 come from the file read at the start.
        EXPECT_THAT(configurationTypes(), ElementsAre(0, 5));
    }

    const kxhost::CheckSession* before = &environment.session();
    // The session in use until now is handed back to the caller, who decides how long it lives;
    // what still refers to it stays valid while `replaced` is held.
    const auto replaced = environment.reconfigure({runnerFixture("config.json"), std::nullopt}, 5);
    EXPECT_EQ(replaced.get(), before);
    EXPECT_EQ(environment.configurationType(), 5);
    EXPECT_THAT(leafIds(environment), ElementsAre("kxtest.name", "kxtest.throwing", "kxtest.composite"));

    // The inline text defines type 2 alone and sets the parameter named after the rule to true.
    // That switches the rule on again, so the last leaf goes back from the parent to
    // `kxtest_composite_a`.
    const auto inlined =
        environment.reconfigure({"the inline text", R"({"configurations":{"2":{
            "kxtest.composite":{"inputParameters":[{"name":"kxtest_composite_a","value":["true"]}]}}}})"},
                                2);
    EXPECT_EQ(environment.configurationType(), 2);
    EXPECT_THAT(configurationTypes(), ElementsAre(2));  // the configuration read replaces the ones held
    EXPECT_THAT(leafIds(environment), ElementsAre("kxtest.name", "kxtest.throwing", "kxtest_composite_a"));
}

}  // namespace
