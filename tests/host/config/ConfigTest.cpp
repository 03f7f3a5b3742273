/*
 * Checks how the configuration file is read into a ConfigurationManager and how its settings are
 * found again. A file maps configuration types to check ids, and these to input parameters and
 * scope exclusions; the tests read the parameters as plain lists or as nested structures. Broken
 * input must give a message with the exact place and leave the manager as it was. The manager is
 * process-wide, so tests that load into it first install one of their own. The last test follows
 * scope exclusions from the file to the blocks of a model.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/Managers.hpp"

using kxtest::fixture;
using kxtest::hostErrorOf;
using vkcheck::config::ConfigurationManager;
using vkcheck::config::StringList;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// The member scoped_ is constructed before SetUp runs, so the file is loaded into a fresh manager;
// its destructor puts the former one back after the test.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { kxhost::loadConfigurationFile(fixture("host", "config.json")); }
    // Takes a plain number so that tests can ask for types by the keys used in the file, including
    // types it does not name.
    std::shared_ptr<vkcheck::config::Configuration> config(int type = 0) {
        return ConfigurationManager::getInstance(false).getConfiguration(
            static_cast<vkcheck::config::CONFIGTYPE>(type));
    }
    kxtest::ScopedConfigurationManager scoped_;
};

}  // namespace

TEST_F(ConfigurationTest, InputParametersByPositionAndByName) {
    const auto c = config();
    EXPECT_THAT(c->getInputParameterByIndex(u"morvane.orvik.jc_0211", 0), ElementsAre(u"true"));
    EXPECT_THAT(c->getInputParameterByIndex(u"morvane.orvik.jc_0211", 1), ElementsAre(u"true", u"extra"));
    // A position past the end, a negative one, an unknown check and an unknown name all give an
    // empty list, not an error.
    EXPECT_TRUE(c->getInputParameterByIndex(u"morvane.orvik.jc_0211", 2).empty());
    EXPECT_TRUE(c->getInputParameterByIndex(u"morvane.orvik.jc_0211", -1).empty());
    EXPECT_TRUE(c->getInputParameterByIndex(u"no.such.check", 0).empty());
    EXPECT_THAT(c->getInputParameterByName(u"morvane.orvik.jc_0211", u"jc_0211_e"), ElementsAre(u"true", u"extra"));
    EXPECT_TRUE(c->getInputParameterByName(u"morvane.orvik.jc_0211", u"jc_0211_z").empty());
    EXPECT_THAT(c->getInputParameterByIndex(u"morvane.plenar.hd_0001", 2), ElementsAre(u"Prohibited"));
    // The list getters give nothing for a table, by position or by name; its cells are reached
    // through getCheckProperties, as in the next test.
    EXPECT_TRUE(c->getInputParameterByIndex(u"morvane.plenar.hd_0001", 3).empty());  // a table
    EXPECT_TRUE(c->getInputParameterByName(u"morvane.plenar.hd_0001", u"blocks").empty());
    EXPECT_THAT(c->checkIds(), ElementsAre("morvane.orvik.jc_0211", "morvane.plenar.hd_0001"));
    // Another type of the same file, and a type the file does not name.
    EXPECT_THAT(config(7)->getInputParameterByIndex(u"morvane.orvik.jc_0243", 0), ElementsAre(u"seven"));
    // A type the file does not name still gives a configuration that can be asked, one without
    // checks.
    EXPECT_TRUE(config(3)->checkIds().empty());
}

TEST_F(ConfigurationTest, CheckPropertiesAsStructures) {
    const auto properties = config()->getCheckProperties(u"morvane.plenar.hd_0001");
    // Parameters are members named by their position as text, counted from zero, so the fourth is
    // "3". Each holds its name and value as further members.
    const auto parameters = properties->getStructDataProperty(u"InputParameters");
    ASSERT_EQ(parameters->members().size(), 4u);
    EXPECT_EQ(parameters->members()[3].first, u"3");
    const auto mode = parameters->getStructDataProperty(u"2");
    EXPECT_THAT(mode->getStringProperty(u"name"), ElementsAre(u"mode"));
    EXPECT_THAT(mode->getStringProperty(u"value"), ElementsAre(u"Prohibited"));

    // The rows of a table are numbered in the same way, so one cell list is reached by
    // InputParameters, 3, value, 0, name.
    const auto rows = parameters->getStructDataProperty(u"3")->getStructDataProperty(u"value");
    ASSERT_EQ(rows->members().size(), 2u);
    EXPECT_EQ(rows->members()[0].first, u"0");
    EXPECT_THAT(rows->getStructDataProperty(u"0")->getStringProperty(u"name"), ElementsAre(u"Delay"));
    // A cell list with one empty text stays a list of one element; it is not the same as an empty
    // list.
    EXPECT_THAT(rows->getStructDataProperty(u"0")->getStringProperty(u"masktype"), ElementsAre(u""));
    const auto second = rows->getStructDataProperty(u"1");
    // Sorting by key would put "masktype" before "name", so this fails if the order of the file is
    // lost.
    EXPECT_EQ(second->members()[0].first, u"name");  // file order
    EXPECT_THAT(second->getStringProperty(u"masktype"), ElementsAre(u"Custom", u"Ünï"));

    // Unlike the list getters, structures throw on a wrong step. With two rows, "2" is the first
    // missing one; the others ask for a list of texts as a structure, or for a row as a list of
    // texts.
    EXPECT_THAT(hostErrorOf([&] { rows->getStructDataProperty(u"2"); }), HasSubstr("no member '2'"));
    EXPECT_THAT(hostErrorOf([&] { second->getStructDataProperty(u"name"); }), HasSubstr("not a structure"));
    EXPECT_THAT(hostErrorOf([&] { rows->getStringProperty(u"0"); }), HasSubstr("not a list of texts"));
    EXPECT_THAT(hostErrorOf([&] { mode->getStructDataProperty(u"value")->members(); }),
                HasSubstr("not a structure"));

    // For an unknown check, InputParameters is an empty structure, so a caller can go through its
    // members without a test; only asking for a certain parameter throws.
    const auto none = config()->getCheckProperties(u"no.such.check");
    EXPECT_TRUE(none->getStructDataProperty(u"InputParameters")->members().empty());
    EXPECT_THAT(hostErrorOf([&] { none->getStructDataProperty(u"InputParameters")->getStructDataProperty(u"3"); }),
                HasSubstr("no member '3'"));
}

TEST_F(ConfigurationTest, UnknownTypeGivesAnEmptyConfiguration) {
    const auto empty = config(42);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getInputParameterByIndex(u"morvane.orvik.jc_0211", 0).empty());
    // Asking again gives the same object, not another empty one.
    EXPECT_EQ(config(42), empty);  // shared
}

// One broken text and the complete message it must give; the message is compared as a whole, so
// changed wording in the loader shows up here.
struct BrokenConfiguration {
    const char* json;
    const char* message;
};

class ConfigurationRejects : public ::testing::TestWithParam<BrokenConfiguration> {};

TEST_P(ConfigurationRejects, NamingTheFileAndThePlaceAndKeepingWhatWasLoaded) {
    kxtest::ScopedConfigurationManager scoped;
    // Loaded first, so that the test can tell a rejected file that changes nothing from one that
    // empties or half fills the manager.
    kxhost::parseConfiguration(R"({"configurations":{"0":{"c":{"inputParameters":[{"name":"p","value":["kept"]}]}}}})",
                               "before.json");
    EXPECT_EQ(hostErrorOf([] { kxhost::parseConfiguration(GetParam().json, "cfg.json"); }), GetParam().message);
    // The empty braces give type 0, the key "0" of the text loaded above.
    EXPECT_THAT(ConfigurationManager::getInstance(false).getConfiguration({})->getInputParameterByIndex(u"c", 0),
                ElementsAre(u"kept"));
}

// Positions count from one: the first text has 18 bytes, so its end is met at byte 19. In the
// second, C3 is byte 58 and opens a two-byte character, so the error lies at byte 59, where a
// quote stands instead of the second byte. 4294967296 is 2 to the power of 32, too large for a
// 32-bit type. The first element of a value decides between texts and table rows, so ["a",{}] and
// [{},"a"] both fail at element 1, with different words.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationRejects,
    ::testing::Values(
        BrokenConfiguration{"{\"configurations\":", "cfg.json: JSON parse error at line 1, column 19 (byte 19): "
                                                    "syntax error while parsing value - unexpected end of input; "
                                                    "expected '[', '{', or a literal"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"\xc3\"}]}}}}",
                            "cfg.json: JSON parse error at line 1, column 59 (byte 59): syntax error while parsing "
                            "value - invalid string: ill-formed UTF-8 byte; last read: '\"'"},
        BrokenConfiguration{"[]", "cfg.json: expected an object (the configuration file)"},
        BrokenConfiguration{"{}", "cfg.json: missing required member \"configurations\""},
        BrokenConfiguration{"{\"configurations\":{\"x\":{}}}",
                            "cfg.json: configurations.x: a configuration type must be a decimal 32-bit integer"},
        BrokenConfiguration{"{\"configurations\":{\"4294967296\":{}}}",
                            "cfg.json: configurations.4294967296: a configuration type must be a decimal 32-bit "
                            "integer"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"a.b\":[]}}}",
                            "cfg.json: configurations.0[\"a.b\"]: expected an object (the settings of a check)"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"a.b\":{\"inputParameters\":[{\"value\":[]}]}}}}",
                            "cfg.json: configurations.0[\"a.b\"].inputParameters[0]: missing required member "
                            "\"name\""},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\"}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0]: missing required member \"value\""},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":1,\"value\":[]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].name: expected a text"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "[\"a\",2]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value[1]: expected a text"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "\"a\"}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value: expected a list of texts or "
                            "of objects"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "[\"a\",{}]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value[1]: expected a text like the "
                            "other elements"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "[{},\"a\"]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value[1]: expected an object like "
                            "the other rows of the table"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "[{\"name\":\"Delay\"}]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value[0].name: expected a list of "
                            "texts"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"p\",\"value\":"
                            "[{\"name\":[3]}]}]}}}}",
                            "cfg.json: configurations.0.c.inputParameters[0].value[0].name[0]: expected a text"},
        BrokenConfiguration{"{\"configurations\":{\"0\":{\"c\":{\"scope\":{\"exclude\":[1]}}}}}",
                            "cfg.json: configurations.0.c.scope.exclude[0]: expected a text"}));

TEST(ConfigurationFile, BrokenFileNamesTheFileAndTheManagerStaysUnchanged) {
    kxtest::ScopedConfigurationManager scoped;
    kxhost::loadConfigurationFile(fixture("host", "config.json"));
    // Keeps the object itself: the comparison after the failed load is between pointers, so even
    // an equal copy in its place would be noticed.
    const auto before = ConfigurationManager::getInstance(false).getConfiguration({});
    const std::string path = fixture("host", "config_broken.json");
    EXPECT_EQ(hostErrorOf([&] { kxhost::loadConfigurationFile(path); }),
              path + ": configurations.0.c.inputParameters[0].value[0]: expected a text");
    EXPECT_EQ(ConfigurationManager::getInstance(false).getConfiguration({}), before);
    EXPECT_THAT(hostErrorOf([] { kxhost::loadConfigurationFile("/no/such/config.json"); }),
                HasSubstr("/no/such/config.json: cannot open file"));
}

TEST(ConfigurationFile, TheLoaderAnswersThePlacesOfTheMembersItIgnored) {
    kxtest::ScopedConfigurationManager scoped;
    EXPECT_THAT(kxhost::loadConfigurationFile(fixture("host", "config.json")), IsEmpty());
    // Table cells are named by the table, not by the format: none is unknown.
    const auto unknown = kxhost::parseConfiguration(R"({"configurations": {"0": {"a/b~c": {
        "inputParamters": [], "scope": {"exclude": [], "include": []},
        "inputParameters": [{"name": "p", "value": [], "default": []},
                            {"name": "t", "value": [{"anyCell": ["x"]}]}]}}},
        "comment": "x"})", "unknown.json");
    // Ignored members do not make the load fail; their places are returned. Those of an object
    // come before those found deeper inside it, and the place quotes "a/b~c" because of its slash.
    EXPECT_THAT(unknown, ElementsAre("comment", R"(configurations.0["a/b~c"].inputParamters)",
                                     R"(configurations.0["a/b~c"].inputParameters[0].default)",
                                     R"(configurations.0["a/b~c"].scope.include)"));
}

TEST(ConfigurationManagerTest, ReplaceInstanceAndSetConfiguration) {
    auto mine = std::make_shared<ConfigurationManager>();
    // This test restores the manager by hand, so the former one must be kept until the last line.
    auto previous = kxhost::replaceConfigurationManager(mine);
    EXPECT_EQ(&ConfigurationManager::getInstance(false), mine.get());
    auto configuration = std::make_shared<vkcheck::config::Configuration>();
    // The configuration goes into the manager passed as the last argument, and the getter then
    // returns that very object.
    kxhost::setConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(5), configuration, *mine);
    EXPECT_EQ(mine->getConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(5)), configuration);
    kxhost::clearConfigurations(*mine);
    // After clearing, the type gives some other configuration, not the one set above.
    EXPECT_NE(mine->getConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(5)), configuration);
    // Puts the former manager back and, as the call returns the one it replaces, also shows that
    // "mine" was in use until now.
    EXPECT_EQ(kxhost::replaceConfigurationManager(previous), mine);
}

namespace {

// The smallest check that can be created: the virtual functions have fixed answers, so only the
// scope handling of CheckBase is under test. The using declaration makes setScopeSettings callable
// from the test.
class ScopedCheck : public edittimecheck::CheckBase {
public:
    using CheckBase::CheckBase;
    // Goes through the copy constructor, the same one the test below uses to show that a copy
    // keeps its scope settings.
    CheckBase* clone() const override { return new ScopedCheck(*this); }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock*) override { return true; }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return u""; }
    using CheckBase::setScopeSettings;
};

}  // namespace

TEST(ScopeSettings, ExcludeTheBlockAndWhatLiesBelowItOnly) {
    kxtest::ScopedConfigurationManager scoped;
    kxhost::parseConfiguration(R"({"configurations":{"0":{"morvane.orvik.jc_0211":{"scope":{"exclude":
        ["demo/Legacy", "demo/Other/"]}}}}})", "scope.json");
    const auto model = kxhost::parseModel(R"({"name":"demo","blocks":[
        {"name":"Legacy","type":"S","typeCode":139,"blocks":[{"name":"Inner","type":"G","typeCode":1}]},
        {"name":"LegacyTwo","type":"S","typeCode":139},
        {"name":"Other","type":"S","typeCode":139,"blocks":[{"name":"X","type":"G","typeCode":1}]},
        {"name":"Kept","type":"G","typeCode":1}]})", "demo.json");
    // The id must equal the key in the configuration above, since the exclusions are stored under
    // it.
    ScopedCheck check("morvane.orvik.jc_0211");
    std::map<std::string, bool> inScope;
    // The function answers true for a block that is in scope. The exclusions are loaded by now,
    // but loading alone does not change a check, so every block is still in scope.
    model->forEachBlock([&](const VKBlock& b) { inScope[b.fullPath()] = check.doBlockAndCheckScopeSettingsMatch(&b); });
    EXPECT_TRUE(inScope["demo/Legacy"]);  // no scope settings applied yet

    check.readCustomization({});  // the host's own: applies the scope settings
    // The second pass overwrites the answers of the first. The paths asked for below must match
    // fullPath() exactly, because operator[] answers false for a key it does not know.
    model->forEachBlock([&](const VKBlock& b) { inScope[b.fullPath()] = check.doBlockAndCheckScopeSettingsMatch(&b); });
    EXPECT_FALSE(inScope["demo/Legacy"]);
    EXPECT_FALSE(inScope["demo/Legacy/Inner"]);
    EXPECT_TRUE(inScope["demo/LegacyTwo"]);  // shares the prefix, is not below
    EXPECT_FALSE(inScope["demo/Other"]);     // a trailing "/" in the file changes nothing
    EXPECT_FALSE(inScope["demo/Other/X"]);
    EXPECT_TRUE(inScope["demo/Kept"]);

    ScopedCheck copy(check);  // copies keep the settings
    // The first block is demo/Legacy, which is excluded for the original check.
    EXPECT_FALSE(copy.doBlockAndCheckScopeSettingsMatch(model->blocks()[0].get()));
    ScopedCheck other("morvane.orvik.jc_0201");
    // The configuration has no entry for this id, so applying its settings excludes nothing:
    // exclusions belong to one check, not to all.
    other.setScopeSettings({});
    EXPECT_TRUE(other.doBlockAndCheckScopeSettingsMatch(model->blocks()[0].get()));
    // Applying settings again replaces the earlier ones and does not add to them, so demo/Legacy
    // is back in scope.
    check.setScopeSettings(static_cast<vkcheck::config::CONFIGTYPE>(9));  // a type without exclusions
    EXPECT_TRUE(check.doBlockAndCheckScopeSettingsMatch(model->blocks()[0].get()));
}
