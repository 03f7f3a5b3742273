// Broken inputs at the command line: each gives exit status 2 and a message on
// standard error naming the file and the place. Standard output stays empty,
// except that a model that cannot be read is an error entry of the report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/Runner.hpp"

namespace {

using ::testing::HasSubstr;

const auto& fixture = kxtest::runnerFixture;

// One broken run. When badModel is set, the model file has to be the last argument, because the
// test looks for that argument in the report.
struct BadInput {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> message;  // what standard error must name
    bool badModel = false;             // the report holds an entry for the model file
};

// GoogleTest finds this function by its name and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.label; }

// Has to stand before the table below: objects of one source file are initialized from top to
// bottom, and the table copies this path.
const std::string kModel = fixture("model.json");

// Where the model is not the broken part, the sound one is passed along, so the failure comes from
// the option under test.
const std::vector<BadInput> kBadInputs = {
    {"truncated JSON model", {fixture("truncated.json")},
     {fixture("truncated.json"), "JSON parse error at line 3, column 41", "unexpected end of input"}, true},
    {"block without a name", {fixture("unnamed_block.json")},
     {fixture("unnamed_block.json"), "blocks[0].blocks[1]", "missing required member \"name\""}, true},
    {"type code that is a text", {fixture("text_type_code.json")},
     {fixture("text_type_code.json"), "blocks[0].typeCode", "expected an integer"}, true},
    {"parameter value that is a number", {"--config", fixture("numeric_parameter.json"), kModel},
     {fixture("numeric_parameter.json"),
      "configurations.0[\"morvane.orvik.jc_0211\"].inputParameters[1].value", "expected a list"}},
    {"unknown option", {"--frobnicate", kModel}, {"--frobnicate"}},
    {"missing model file", {fixture("no_such_model.json")}, {fixture("no_such_model.json"), "cannot open"}, true},
    {"bundle that is not a library", {"--plugin", fixture("not_a_library.so"), kModel},
     {fixture("not_a_library.so"), "not a shared library"}},
    {"library without resources", {"--plugin", KXTEST_PLAIN_LIBRARY, kModel},
     {KXTEST_PLAIN_LIBRARY, "no resource archive"}},
    {"manifest without scr", {"--plugin", KXTEST_NO_SCR_BUNDLE, kModel},
     {KXTEST_NO_SCR_BUNDLE, "manifest.json", "\"scr\" is missing"}},
    {"rules that name an unknown block query", {"--plugin", KXTEST_BAD_RULES_BUNDLE, kModel},
     {KXTEST_BAD_RULES_BUNDLE, "rules.json: key \"checks[0].reads[1]\" names \"nmae\", which is no block query"}},
};

// Each parameter pairs a broken input with a report format, as the exit status and the message
// must not depend on the format.
class BadInputAtTheCommandLine : public ::testing::TestWithParam<std::tuple<BadInput, std::string>> {};

TEST_P(BadInputAtTheCommandLine, EndsWithStatus2AndAMessageNamingTheFileAndThePlace) {
    const auto& [input, format] = GetParam();
    // The format goes in front so that the case's own arguments keep their place at the end.
    std::vector<std::string> arguments{"--format", format};
    arguments.insert(arguments.end(), input.arguments.begin(), input.arguments.end());

    const auto result = kxtest::vkcheck(arguments);

    EXPECT_EQ(result.status, 2) << result.err;
    // An unreadable model still yields a report that names it, in whatever format was asked for.
    // The other failures must leave standard output empty, so that no consumer takes a partial
    // text for a report.
    if (input.badModel)
        EXPECT_THAT(result.out, HasSubstr(input.arguments.back())) << "the report names the model file";
    else
        EXPECT_EQ(result.out, "");
    // The parts are searched one by one, so their order and the words between them are free to
    // change.
    for (const auto& part : input.message) EXPECT_THAT(result.err, HasSubstr(part));
}

// Ten inputs times five formats make 50 runs of the built program.
INSTANTIATE_TEST_SUITE_P(Cases, BadInputAtTheCommandLine,
                         ::testing::Combine(::testing::ValuesIn(kBadInputs), ::testing::Values(std::string("text"), std::string("json"),
                                                                                    std::string("sarif"), std::string("junit"),
                                                                                    std::string("github"))));

// The inputs above differ from a good run only in what is broken.
TEST(BadInputAtTheCommandLine, TheUnbrokenRunSucceeds) {
    // Uses the same model as the option and bundle cases, which shows that their status 2 is not
    // the model's doing.
    const auto result = kxtest::vkcheck({"--format", "json", kModel});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("\"summary\""));
}

}  // namespace
