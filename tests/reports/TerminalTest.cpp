// The one escaping of unsafe characters, at the edges of each range: the
// characters beside a range pass as they are.

#include <string>

#include <gtest/gtest.h>

#include "report/Escape.hpp"

namespace {

TEST(Terminal, EscapesExactlyTheUnsafeCharactersInBothForms) {
    const struct {
        const char* text;
        const char* shown;    // escapeControls
        const char* unicode;  // escapeControlsAsUnicode
    } cases[] = {
        {"a\x1F" "b ~\x7F", "a\\x1Fb ~\\x7F", "a\\u001Fb ~\\u007F"},
        {"tab\t nl\n cr\r back\\", "tab\\t nl\\n cr\\r back\\\\", "tab\\u0009 nl\n cr\\u000D back\\"},
        {"\xC2\x80\xC2\x9F \xC2\xA0", "\\u0080\\u009F \xC2\xA0", "\\u0080\\u009F \xC2\xA0"},       // C1, then NBSP
        {"\xD8\x9B\xD8\x9C\xD8\x9D", "\xD8\x9B\\u061C\xD8\x9D", "\xD8\x9B\\u061C\xD8\x9D"},         // U+061B..U+061D
        {"\xE2\x80\x8D\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\x90", "\xE2\x80\x8D\\u200E\\u200F\xE2\x80\x90",
         "\xE2\x80\x8D\\u200E\\u200F\xE2\x80\x90"},                                                   // U+200D..U+2010
        {"\xE2\x80\xA9\xE2\x80\xAA\xE2\x80\xAE\xE2\x80\xAF", "\xE2\x80\xA9\\u202A\\u202E\xE2\x80\xAF",
         "\xE2\x80\xA9\\u202A\\u202E\xE2\x80\xAF"},                                                   // U+2029..U+202F
        {"\xE2\x81\xA5\xE2\x81\xA6\xE2\x81\xA9\xE2\x81\xAA", "\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA",
         "\xE2\x81\xA5\\u2066\\u2069\xE2\x81\xAA"},                                                   // U+2065..U+206A
        {"no utf-8 \xFF \xC3 \xE2\x80", "no utf-8 \\xFF \\xC3 \\xE2\\x80", "no utf-8 \\xFF \\xC3 \\xE2\\x80"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vkcheck::escapeControls(c.text), c.shown);
        EXPECT_EQ(vkcheck::escapeControlsAsUnicode(c.text), c.unicode);
    }
    // The length of 5 is given because a string built from the bare literal would end at the NUL
    // and lose the exclamation mark.
    EXPECT_EQ(vkcheck::escapeControls(std::string("nul\0!", 5)), "nul\\x00!");
}

TEST(Terminal, JsonKeepsItsMeaningAndEscapesWhatJsonMayCarryRaw) {
    // The escapes have lower-case digits here, unlike the forms above. The quotes, the em dash and
    // the final line feed pass unchanged, so the text is still the same JSON value.
    EXPECT_EQ(vkcheck::terminalSafeJson("{\"k\":\"\x7F\xC2\x9B\xE2\x80\xAE\xE2\x80\x94\"}\n"),
              "{\"k\":\"\\u007f\\u009b\\u202e\xE2\x80\x94\"}\n");
}

}  // namespace
