/*
 * Checks text conversion between UTF-8 and UTF-16, the installation root, and path lookup with
 * backslashes. The tests are independent of each other, but the root and the environment variable
 * belong to the whole process, so the test that sets them clears both at its end.
 */
#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "text/Text.hpp"

TEST(Text, ConvertsBetweenUtf8AndUtf16) {
    // The literal is split before the "e" because a hex escape would otherwise take that letter in
    // as a further digit.
    EXPECT_EQ(fl::i18n::to_ustring("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80"), u"Grüße 😀");
    EXPECT_EQ(fl::i18n::to_string(u"Grüße 😀"), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");
    EXPECT_EQ(fl::i18n::to_ustring("a\xff" "b"), u"ab");  // invalid input is dropped, never thrown
    EXPECT_EQ(fl::i18n::to_string(std::u16string{u'x', static_cast<char16_t>(0xDC00)}), "x");
    const std::u16string lone{u'a', static_cast<char16_t>(0xD800), u'b'};
    // The flag picks the treatment of a lone surrogate: false drops it, true throws.
    EXPECT_EQ(scl::string::cvt_ustring_string(lone, false), "ab");
    EXPECT_THROW(scl::string::cvt_ustring_string(lone, true), kxhost::HostError);
    // The size is in bytes: two for "ä" and one for "b".
    EXPECT_EQ(scl::string::cvt_ustring_string(u"äb", false).size(), 3u);
}

// The runner decides where the root is (option, environment, installed, build
// tree; tests/runner); the runtime answers only what it was told.
TEST(Text, InstallationRootIsWhatTheRunnerSet) {
    kxhost::setInstallationRoot("");
    unsetenv("VKCHECK_ROOT");
    EXPECT_EQ(svCorvexRoot(), "");
    // The variable is set while the root is empty to show that it is not used as a fallback.
    setenv("VKCHECK_ROOT", "/from/env", 1);
    EXPECT_EQ(svCorvexRoot(), "");
    kxhost::setInstallationRoot("/from/option");
    EXPECT_EQ(svCorvexRoot(), "/from/option");
    kxhost::setInstallationRoot("");
    EXPECT_EQ(svCorvexRoot(), "");
    unsetenv("VKCHECK_ROOT");
}

TEST(Text, ExistsTreatsBackslashAsSeparator) {
    const std::u16string root = fl::i18n::to_ustring(std::string(KX_RESOURCES_DIR) + "/root");
    const std::u16string sep = u"\\";
    const std::u16string package =
        root + sep + u"toolbox" + sep + u"vkcheck" + sep + u"styleguide" + sep + u"+vkcheck" + sep + u"+orvik";
    EXPECT_TRUE(fl::filesystem::exists(package));
    EXPECT_TRUE(fl::filesystem::exists(root + sep + sep + u"toolbox"));  // a doubled separator resolves too
    EXPECT_FALSE(fl::filesystem::exists(package + sep + u"missing"));
    EXPECT_FALSE(fl::filesystem::exists(u""));
}
