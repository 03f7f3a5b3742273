// Incremental changes as LSP gives them: ranges in lines and UTF-16 code
// units over every line ending, batches applied in order, and a change that
// names no place of the text refused whole.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lsp/TextDocument.hpp"

namespace {

using Json = nlohmann::ordered_json;
using vkcheck::lsp::ChangeError;
using vkcheck::lsp::TextDocument;

// Builds one ranged entry of a contentChanges list. The end is exclusive, so equal start and end
// positions make an insertion, and an empty text makes a deletion. The numbers are signed so that
// a case can also send a negative position.
Json change(int startLine, int startCharacter, int endLine, int endCharacter, const std::string& text) {
    return Json{{"range", Json{{"start", Json{{"line", startLine}, {"character", startCharacter}}},
                               {"end", Json{{"line", endLine}, {"character", endCharacter}}}}},
                {"text", text}};
}

struct ApplyCase {
    // Becomes the test's name suffix through the suite's name lambda, so it must be unique in the
    // suite and hold only letters, digits or underscores, as GoogleTest requires.
    const char* label;
    std::string text;
    // The whole list for one apply call. Each range counts in the text left by the entry before
    // it: "abc" becomes "xybc", then deleting characters 2 to 3 takes the b and gives "xyc", then
    // inserting at 3 gives "xyc!". Measured against the first text, the second range would take
    // the c instead.
    Json changes;
    std::string expected;
};

class ChangeApplication : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ChangeApplication, GivesTheEditedText) {
    TextDocument document(GetParam().text);
    document.apply(GetParam().changes);
    EXPECT_EQ(document.text(), GetParam().expected);
}

// "𝛼" (U+1D6FC) is four bytes of UTF-8 and two UTF-16 code units; "é" two bytes and one unit.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ChangeApplication,
    ::testing::Values(
        ApplyCase{"AsciiReplace", "{\"name\": \"in_torque\"}", Json::array({change(0, 10, 0, 19, "in__torque2")}),
                  "{\"name\": \"in__torque2\"}"},
        ApplyCase{"AfterAstralCharacter", "\"𝛼x\"", Json::array({change(0, 3, 0, 4, "y")}), "\"𝛼y\""},
        ApplyCase{"ReplacesAstralCharacter", "\"𝛼\"", Json::array({change(0, 1, 0, 3, "é")}), "\"é\""},
        ApplyCase{"TwoByteCharacterIsOneUnit", "é\nab", Json::array({change(0, 1, 1, 1, "")}), "éb"},
        ApplyCase{"CrLfIsOneBreak", "a\r\nbc\r\nd", Json::array({change(1, 1, 2, 0, "X")}), "a\r\nbXd"},
        ApplyCase{"LoneCrIsABreak", "a\rbc", Json::array({change(1, 0, 1, 1, "B")}), "a\rBc"},
        ApplyCase{"EndOfLineBeforeCrLf", "ab\r\ncd", Json::array({change(0, 2, 0, 2, "!")}), "ab!\r\ncd"},
        ApplyCase{"InsertAtEndOfText", "ab\n", Json::array({change(1, 0, 1, 0, "c")}), "ab\nc"},
        ApplyCase{"BatchInOrderEachOnThePrevious", "abc",
                  Json::array({change(0, 0, 0, 1, "xy"), change(0, 2, 0, 3, ""), change(0, 3, 0, 3, "!")}), "xyc!"},
        ApplyCase{"WholeTextThenRange", "old", Json::array({Json{{"text", "new\ntext"}}, change(1, 0, 1, 4, "line")}),
                  "new\nline"},
        ApplyCase{"NullRangeIsWholeText", "old", Json::array({Json{{"range", nullptr}, {"text", "x"}}}), "x"}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
    const char* label;
    std::string text;
    Json changes;
    // Matched as a substring, so a case pins down only the words that tell its error from the
    // others, such as the index of the failing entry.
    std::string message;  // a part of the error
};

class RefusedChange : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedChange, ThrowsAndLeavesTheText) {
    TextDocument document(GetParam().text);
    try {
        document.apply(GetParam().changes);
        // Reached only when apply did not throw. FAIL returns from the test body, so the
        // comparison of the text below is then skipped.
        FAIL() << "applied";
    } catch (const ChangeError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
    // Matters most for a batch that fails late: the first entry turns "abc" into "x", the second
    // asks for character 2 of that one-unit line and throws, and the text must be "abc" again.
    EXPECT_EQ(document.text(), GetParam().text);
}

// Each case breaks one rule. In the surrogate pair case the quote is unit 0 and the astral
// character takes units 1 and 2, so position 2 falls between its halves.
INSTANTIATE_TEST_SUITE_P(
    Errors, RefusedChange,
    ::testing::Values(
        RefusedCase{"LinePastTheEnd", "a\nb", Json::array({change(5, 0, 5, 0, "x")}), "contentChanges[0].range: line 5, character 0 is past the last line"},
        RefusedCase{"CharacterPastTheLine", "ab\ncd", Json::array({change(0, 3, 0, 3, "x")}), "past the end of the line (2 UTF-16"},
        RefusedCase{"InsideASurrogatePair", "\"𝛼\"", Json::array({change(0, 2, 0, 2, "x")}), "inside a character"},
        RefusedCase{"EndBeforeStart", "abc", Json::array({change(0, 2, 0, 1, "x")}), "the end comes before the start"},
        RefusedCase{"LaterChangeOfABatchUndoesTheEarlier", "abc",
                    Json::array({change(0, 0, 0, 3, "x"), change(0, 2, 0, 2, "y")}), "contentChanges[1]"},
        RefusedCase{"NegativeCharacter", "abc", Json::array({change(0, -1, 0, 0, "x")}), "start.character: expected a non-negative integer"},
        RefusedCase{"NoText", "abc", Json::array({Json{{"range", nullptr}}}), "contentChanges[0].text: expected a text"},
        RefusedCase{"NotAList", "abc", Json::object(), "contentChanges: expected a list"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Positions, CountUtf16UnitsFromZero) {
    const TextDocument document("a𝛼\r\nbé\rc");
    struct Expected {
        std::size_t offset;
        std::uint32_t line, character;
    };
    for (const Expected& at : std::vector<Expected>{{0, 0, 0}, {1, 0, 1}, {5, 0, 3}, {7, 1, 0}, {8, 1, 1}, {10, 1, 2}, {11, 2, 0}, {12, 2, 1}}) {
        const auto position = document.positionOf(at.offset);
        EXPECT_EQ(position.line, at.line) << at.offset;
        EXPECT_EQ(position.character, at.character) << at.offset;
        // The way back must land on the same byte, which holds the two conversions to one way of
        // counting.
        EXPECT_EQ(document.offsetOf(position), at.offset);
    }
}

}  // namespace
