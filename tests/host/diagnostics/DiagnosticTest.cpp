/*
 * Checks the diagnostic functions end to end: messages are built from catalog texts, nested as
 * causes, written as JSON and made from caught exceptions. The fixture loads a few texts into the
 * process-wide catalog store, and its make helper turns an id, arguments and a context into an
 * owned diagnostic. A text must be in the store before its id is used, so the store is filled
 * before each test and cleared after it.
 */
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "checks/common/UniqueHandles.hpp"
#include "diagnostic/Diagnostic.hpp"
#include "kxhost/CatalogStore.hpp"
#include "text/Text.hpp"

using kxtest::hostErrorOf;

namespace {

class DiagnosticTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& store = kxhost::CatalogStore::instance();
        store.clear();
        store.add("en", "Test:diag:main", u"Name \"{0}\" is wrong.");
        store.add("en", "Test:diag:cause", u"Rename it; line one\nline two «ü» 😀.");
        store.add("en", "Test:diag:empty", u"");
    }
    void TearDown() override { kxhost::CatalogStore::instance().clear(); }

    static vkcheck_stelm::UniqueDiagnostic make(const std::string& id, resource_core::MessageArguments arguments = {},
                                         const std::string& context = "") {
        return vkcheck_stelm::UniqueDiagnostic(
            vksvCreateDiagnostic(MutableBaseMsgID::getBaseMsgIDPtr(id, arguments), context));
    }
};

}  // namespace

TEST_F(DiagnosticTest, ACauseSerialisedToJsonSurvivesTheRoundTrip) {
    auto main = make("Test:diag:main", {std::u16string(u"a\"b\\c\r\nd ø")});
    auto cause = make("Test:diag:cause", {}, "ctx \"q\"");
    ASSERT_EQ(vksvGetNumItemsInDiagnostic(main.get()), 1u);
    // On success the main diagnostic takes ownership, so the pointer is released here; keeping it
    // in the wrapper too would free the cause twice.
    vksvAddCauseToDiagnosticItem(main.get(), 0, cause.release());

    const std::u16string json = vksv::util::serializeDiagnosticToJSON(main.get());
    // Parsing the output again proves the escaping: quotes, the backslash, the line breaks and the
    // non-ASCII characters must come back unchanged.
    const auto parsed = nlohmann::json::parse(fl::i18n::to_string(json));
    ASSERT_EQ(parsed["items"].size(), 1u);
    const auto& item = parsed["items"][0];
    EXPECT_EQ(item["id"], "Test:diag:main");
    EXPECT_EQ(item["message"], "Name \"a\"b\\c\r\nd ø\" is wrong.");
    EXPECT_FALSE(item.contains("context"));
    ASSERT_EQ(item["causes"].size(), 1u);
    // A cause is a whole diagnostic with its own items list, hence the second step through
    // "items".
    const auto& causeItem = item["causes"][0]["items"][0];
    EXPECT_EQ(causeItem["id"], "Test:diag:cause");
    EXPECT_EQ(causeItem["message"], "Rename it; line one\nline two «ü» 😀.");
    EXPECT_EQ(causeItem["context"], "ctx \"q\"");
    EXPECT_TRUE(causeItem["causes"].empty());
}

TEST_F(DiagnosticTest, EmptyTextGivesNoItemsAndUnknownIdsAreErrors) {
    auto empty = make("Test:diag:empty");
    EXPECT_EQ(vksvGetNumItemsInDiagnostic(empty.get()), 0u);
    EXPECT_EQ(vksv::util::serializeDiagnosticToJSON(empty.get()), u"{\"items\":[]}");
    EXPECT_EQ(hostErrorOf([] { make("Test:diag:nothing"); }),
              "message 'Test:diag:nothing' is in no loaded catalog (locale 'en')");
    EXPECT_EQ(vksvGetNumItemsInDiagnostic(nullptr), 0u);
    vksvDiscardDiagnostic(nullptr);
}

TEST_F(DiagnosticTest, AnIndexOutOfRangeLeavesTheCauseWithTheCaller) {
    auto main = make("Test:diag:main");
    auto cause = make("Test:diag:cause");
    // With one item only index 0 is valid. The call throws before it takes the cause, so get() is
    // passed: after release() nothing would free it.
    EXPECT_EQ(hostErrorOf([&] { vksvAddCauseToDiagnosticItem(main.get(), 1, cause.get()); }),
              "diagnostic item index 1 is out of range (1 items)");
    EXPECT_EQ(vksvGetNumItemsInDiagnostic(cause.get()), 1u);  // still ours; the deleter frees it
    EXPECT_TRUE(main->items[0].causes.empty());
}

TEST_F(DiagnosticTest, FromTheCatchClause) {
    auto describe = [](auto thrower) {
        try {
            thrower();
        } catch (...) {
            // The function takes no argument and works on the exception being handled, so it must
            // be called inside the handler.
            vkcheck_stelm::UniqueDiagnostic d(vksvCreateDiagnosticFromCatchClause());
            return std::make_pair(d->items.at(0).id, fl::i18n::to_string(d->items.at(0).message));
        }
        // Reached only when nothing was thrown; the empty pair matches none of the expectations
        // below.
        return std::make_pair(std::string(), std::string());
    };
    EXPECT_EQ(describe([] { throw kxhost::HostError("bad thing", "kxhost:test:bad"); }),
              std::make_pair(std::string("kxhost:test:bad"), std::string("bad thing")));
    // A HostError keeps its own id; other standard exceptions share one id and keep their what()
    // text.
    EXPECT_EQ(describe([] { throw std::out_of_range("range"); }),
              std::make_pair(std::string("kxhost:error:exception"), std::string("range")));
    // An int carries no text, so a fixed message stands in.
    EXPECT_EQ(describe([] { throw 42; }),
              std::make_pair(std::string("kxhost:error:unknown"), std::string("unknown exception")));
}
