/*
 * Checks how message texts are loaded from catalog folders, looked up by locale and id, and filled
 * with arguments. Look-ups read one process-wide CatalogStore and, unless a locale is passed, the
 * global locale. The tests therefore set up both and reset them afterwards, or put a replaced
 * store back themselves.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"

using kxtest::fixture;
using kxtest::hostErrorOf;
using resource_core::MessageArguments;
using ::testing::HasSubstr;

namespace {

// Store and locale outlive a single test, so both are set before and reset after each one.
// Clearing before the load also removes what a test without this fixture may have left.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxhost::CatalogStore::instance().clear();
        kxhost::CatalogStore::instance().loadDirectory(fixture("host", "catalogs"));
        fl::i18n::KxLocale::setGlobal("en");
    }
    void TearDown() override {
        fl::i18n::KxLocale::setGlobal("en");
        kxhost::CatalogStore::instance().clear();
    }
};

}  // namespace

TEST_F(CatalogTest, LooksUpMessagesByComponentCatalogAndKey) {
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:plain", {}, true), u"A plain message.");
    // An empty text counts as found; only an id without an entry throws.
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:empty", {}, true), u"");
    EXPECT_EQ(hostErrorOf([] { MutableBaseMsgID::getMessageFromCatalog("Test:demo:missing", {}, true); }),
              "message 'Test:demo:missing' is in no loaded catalog (locale 'en')");
    EXPECT_EQ(fl::i18n::KxLocale::global().name(), "en");
}

TEST_F(CatalogTest, FillsArgumentsWithoutReinterpretingThem) {
    // An inserted argument is not searched for placeholders, so the {1} inside the name stays. The
    // number does not fit into 32 bits, which shows that integers keep their full width.
    const MessageArguments arguments{std::string("n_\xc3\xa4{1}"), std::int64_t{-9000000000}, std::u16string(u"ü{0}")};
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:args", arguments, true),
              u"Name n_ä{1} has -9000000000 characters, limit ü{0}.");
    // With two arguments only {0} and {1} are filled, each as often as it occurs. {7} has no
    // argument, and {x} and {} hold no index, so they are copied as they stand.
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:reorder", {std::int64_t{1}, std::int64_t{2}}, true),
              u"2 before 1, 1 again, {7} stays, {x} stays, {} stays.");
    // Text without placeholders and arguments that no placeholder takes.
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:plain", {std::int64_t{3}}, true),
              u"A plain message.");
    // {0} becomes the text "{1}", and the unclosed "{1" after it is copied, which gives "{1}{1".
    EXPECT_EQ(kxhost::formatMessage(u"{0}{1", {std::u16string(u"{1}")}), u"{1}{1");
}

TEST_F(CatalogTest, UsesTheGlobalLocaleAndFallsBackToEnglish) {
    fl::i18n::KxLocale::setGlobal("de");
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:plain", {}, true), u"Eine schlichte Meldung.");
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:only_en", {}, true), u"Only in English.");
    // The last argument allows the fallback to English: the same id is found with true and throws
    // with false.
    EXPECT_EQ(hostErrorOf([] { MutableBaseMsgID::getMessageFromCatalog("Test:demo:only_en", {}, false); }),
              "message 'Test:demo:only_en' is in no loaded catalog (locale 'de')");
    const auto id = MutableBaseMsgID::getBaseMsgIDPtr("Test:demo:args", {std::int64_t{1}, std::int64_t{2}});
    EXPECT_EQ(id->id(), "Test:demo:args");
    // The global locale is German, yet the English text comes back, so this way of asking falls
    // back too. Only two arguments were given, so {2} stays.
    EXPECT_EQ(fl::i18n::MessageCatalog::get_message(*id, fl::i18n::KxLocale::global()),
              u"Name 1 has 2 characters, limit {2}.");
    // The locale passed in decides here, not the global one, which is still German.
    EXPECT_EQ(fl::i18n::MessageCatalog::get_message(*MutableBaseMsgID::getBaseMsgIDPtr("Test:demo:plain", {}),
                                                    fl::i18n::KxLocale("en")),
              u"A plain message.");
}

TEST_F(CatalogTest, ABrokenCatalogNamesTheFileAndLeavesTheStoreUnchanged) {
    const std::string root = fixture("host", "bad_catalogs");
    EXPECT_EQ(hostErrorOf([&] { kxhost::CatalogStore::instance().loadDirectory(root); }),
              root + "/en/Test/wrong.json: number: expected a text");
    // A failed load adds nothing, not even other messages, and what was loaded before stays.
    EXPECT_EQ(kxhost::CatalogStore::instance().find("en", "Test:good:fine"), nullptr);
    ASSERT_NE(kxhost::CatalogStore::instance().find("en", "Test:demo:plain"), nullptr);
    EXPECT_THAT(hostErrorOf([] { kxhost::CatalogStore::instance().loadDirectory("/no/such/catalogs"); }),
                HasSubstr("/no/such/catalogs: no such catalog folder"));
}

TEST_F(CatalogTest, AReplacedStoreIsTheOneLookUpsRead) {
    auto replacement = std::make_shared<kxhost::CatalogStore>();
    replacement->add("en", "Test:demo:plain", u"Replaced.");
    // The former store is held here so that it can be put back below; otherwise TearDown would
    // clear the replacement and later tests would go on using it.
    const auto previous = kxhost::CatalogStore::replaceInstance(replacement);
    EXPECT_EQ(&kxhost::CatalogStore::instance(), replacement.get());
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:plain", {}, true), u"Replaced.");

    kxhost::CatalogStore::replaceInstance(previous);
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Test:demo:plain", {}, true), u"A plain message.");
}

// Has no fixture, so it empties the shared store itself, before loading and at the end.
TEST(ShippedCatalogs, HoldTheAllowedModeText) {
    kxhost::CatalogStore::instance().clear();
    kxhost::CatalogStore::instance().loadDirectory(std::string(KX_RESOURCES_DIR) + "/catalogs");
    EXPECT_EQ(MutableBaseMsgID::getMessageFromCatalog("Pravix:engine:Allowed", {}, true), u"Allowed");
    kxhost::CatalogStore::instance().clear();
}
