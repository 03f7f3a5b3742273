/*
 * Calls script functions by name through the non-throwing entry point and checks either the result
 * array or the ID of the diagnostic that comes back. The helper call() carries nearly all of it:
 * it passes the arguments, frees them, and copies what the tests need out of the result before
 * destroying that as well. The functions live in one table shared by the process, so a test that
 * replaces an entry or the whole table must put the old state back. One test leaves the table
 * aside and works on the arrays directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "checks/common/UniqueHandles.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ScriptFunctions.hpp"
#include "scripting/ScriptBridge.hpp"

using kxhost::ScriptFunctions;

namespace {

/// One call with one result; the result text or class, or the diagnostic's ID.
struct Outcome {
    std::string diagnosticId;  // empty on success
    // Keeps this value when the call fails, since the result is then never looked at.
    cxClassID resultClass = cxUNKNOWN_CLASS;
    // Filled for char results only; for another class it stays empty.
    std::u16string text;
    bool logicalTrue = false;
};

// Takes ownership of the arguments and destroys them, so each call needs freshly made arrays and
// none may be used again afterwards.
Outcome call(const char* function, std::vector<cxArray*> arguments) {
    cxArray* result = reinterpret_cast<cxArray*>(0x1);  // must be reset by the call
    Outcome outcome;
    vkcheck_stelm::UniqueDiagnostic diagnostic(vksvFEVAL_NoThrow(1, &result, static_cast<int>(arguments.size()),
                                                                 arguments.data(), function, nullptr, true));
    // Done before the diagnostic is examined, so that the arguments are freed on the failure path
    // too.
    for (cxArray* argument : arguments) cxDestroyArray(argument);
    if (diagnostic) {
        EXPECT_EQ(result, nullptr);
        outcome.diagnosticId = diagnostic->items.at(0).id;
        return outcome;
    }
    EXPECT_NE(result, nullptr);
    outcome.resultClass = result->classID;
    // The class is tested first because reading text from an array that is not char throws.
    if (vksvCxIsChar(result)) outcome.text = vksvGetUStringFromCxArray(result, 0, 0);
    outcome.logicalTrue = cxIsLogicalScalarTrue(result);
    cxDestroyArray(result);
    return outcome;
}

// The caller owns the array; the tests hand it straight to call(), which frees it.
cxArray* text(const std::u16string& t) { return matrix::create(t, t.size()); }

// Makes a 1 by 1 real double array, the form in which block handles are passed.
cxArray* number(double value) {
    const std::size_t dims[] = {1, 1};
    cxArray* array = matrix::detail::do_create_numeric(2, dims, cxDOUBLE_CLASS, cxREAL);
    *cxGetPr(array) = value;
    return array;
}

class ScriptTest : public ::testing::Test {
protected:
    // Drops the functions a test has substituted, so that the next test finds the built-in ones
    // again.
    void TearDown() override { ScriptFunctions::instance().reset(); }
};

}  // namespace

TEST_F(ScriptTest, ArraysAsDeclared) {
    const std::size_t dims[] = {0, 0};
    cxArray* empty = matrix::detail::do_create_numeric(2, dims, cxDOUBLE_CLASS, cxREAL);
    EXPECT_EQ(empty->classID, cxDOUBLE_CLASS);
    EXPECT_EQ(empty->numberOfElements(), 0u);
    // An array of 0 by 0 has no elements and therefore no data pointer, so code that reads through
    // cxGetPr must check the size first.
    EXPECT_EQ(cxGetPr(empty), nullptr);
    EXPECT_FALSE(vksvCxIsChar(empty));
    EXPECT_THROW(vksvGetUStringFromCxArray(empty, 0, 0), kxhost::HostError);
    cxDestroyArray(empty);

    cxArray* narrow = matrix::create("h\xc3\xa9llo", 3);  // the first three bytes: "hé"
    EXPECT_EQ(vksvGetUStringFromCxArray(narrow, 0, 0), u"hé");
    // The second argument is the index of the first character taken, counted in UTF-16 units: from
    // 1 on, "hé" leaves "é". The array holds two such units although it was made from three bytes.
    EXPECT_EQ(vksvGetUStringFromCxArray(narrow, 1, 0), u"é");
    EXPECT_EQ(narrow->dims, (std::vector<std::size_t>{1, 2}));
    cxDestroyArray(narrow);
    // For UTF-16 input the length counts code units, so 2 keeps "ab".
    cxArray* wide = matrix::create(u"abc", 2);
    EXPECT_EQ(wide->chars, u"ab");
    cxDestroyArray(wide);
    cxArray* logical = cxCreateLogicalScalar(true);
    EXPECT_TRUE(cxIsLogicalScalarTrue(logical));
    cxDestroyArray(logical);
    // Null has to be accepted here.
    cxDestroyArray(nullptr);
}

TEST_F(ScriptTest, IsaKeyword) {
    EXPECT_TRUE(call("Quorel.Utils.isaKeyword", {text(u"while")}).logicalTrue);
    EXPECT_EQ(call("Quorel.Utils.isaKeyword", {text(u"while")}).resultClass, cxLOGICAL_CLASS);
    // Keywords are matched with their case, so "While" is none.
    EXPECT_FALSE(call("Quorel.Utils.isaKeyword", {text(u"While")}).logicalTrue);
    EXPECT_FALSE(call("Quorel.Utils.isaKeyword", {text(u"speed")}).logicalTrue);
    for (const std::string& keyword : ScriptFunctions::keywords())
        EXPECT_TRUE(call("Quorel.Utils.isaKeyword", {matrix::create(keyword.c_str(), keyword.size())}).logicalTrue);
    // A wrong class and a wrong number of arguments are reported under different IDs.
    EXPECT_EQ(call("Quorel.Utils.isaKeyword", {number(1)}).diagnosticId, "kxhost:script:wrongClass");
    EXPECT_EQ(call("Quorel.Utils.isaKeyword", {}).diagnosticId, "kxhost:script:wrongArgumentCount");
}

TEST_F(ScriptTest, GetFullName) {
    const auto model = kxhost::parseModel(
        R"({"name":"demo","blocks":[{"name":"A","type":"S","typeCode":139,"blocks":[{"name":"B\nC","type":"G","typeCode":1}]}]})",
        "demo.json");
    const VKBlock& inner = *model->blocks()[0]->children()[0];
    const Outcome outcome = call("getfullname", {number(inner.getHandle())});
    EXPECT_EQ(outcome.resultClass, cxCHAR_CLASS);
    // The path starts with the model's name, and the line break inside the block's name is kept as
    // it is.
    EXPECT_EQ(outcome.text, u"demo/A/B\nC");
    EXPECT_EQ(call("getfullname", {number(-5)}).diagnosticId, "kxhost:script:unknownHandle");
    // Only a handle is accepted; a path given as text fails on its class before any lookup.
    EXPECT_EQ(call("getfullname", {text(u"demo/A")}).diagnosticId, "kxhost:script:wrongClass");
}

TEST_F(ScriptTest, Regexprep) {
    // The plus makes the run of three breaks a single match, which becomes one space; the lone CR
    // later on is a match of its own.
    EXPECT_EQ(call("regexprep", {text(u"demo/A\n\r\nB\rC"), text(u"[\n\r]+"), text(u" ")}).text, u"demo/A B C");
    EXPECT_EQ(call("regexprep", {text(u"no breaks"), text(u"[\n\r]+"), text(u" ")}).text, u"no breaks");
    // The groups capture "ab" and "cd", and the replacement puts the second before the first with
    // an underscore between them.
    EXPECT_EQ(call("regexprep", {text(u"ab-cd"), text(u"(\\w+)-(\\w+)"), text(u"$2_$1")}).text, u"cd_ab");
    EXPECT_EQ(call("regexprep", {text(u"x"), text(u"(["), text(u"")}).diagnosticId, "kxhost:script:badPattern");
    EXPECT_EQ(call("regexprep", {text(u"x"), number(1), text(u"")}).diagnosticId, "kxhost:script:wrongClass");
}

TEST_F(ScriptTest, FailureForms) {
    EXPECT_EQ(call("noSuchFunction", {text(u"x")}).diagnosticId, "kxhost:script:undefinedFunction");

    // A substituted function that throws, or answers with another class.
    const auto previous = ScriptFunctions::instance().set(
        "Quorel.Utils.isaKeyword", [](int, cxArray**, int, cxArray* const*) { throw std::runtime_error("boom"); });
    // set() hands back the function it replaced, here the built-in one.
    EXPECT_TRUE(static_cast<bool>(previous));
    EXPECT_EQ(call("Quorel.Utils.isaKeyword", {text(u"if")}).diagnosticId, "kxhost:error:exception");
    // A HostError keeps the ID it was thrown with, whereas another exception, like the one above,
    // gets the general ID.
    ScriptFunctions::instance().set("Quorel.Utils.isaKeyword", [](int, cxArray**, int, cxArray* const*) {
        throw kxhost::HostError("engine down", "kxhost:test:engineDown");
    });
    EXPECT_EQ(call("Quorel.Utils.isaKeyword", {text(u"if")}).diagnosticId, "kxhost:test:engineDown");
    ScriptFunctions::instance().set("Quorel.Utils.isaKeyword",
                                    [](int, cxArray** plhs, int, cxArray* const*) { plhs[0] = number(1); });
    // The bridge passes on a result of an unexpected class without a diagnostic, so checking the
    // class is left to the caller.
    const Outcome other = call("Quorel.Utils.isaKeyword", {text(u"if")});
    EXPECT_EQ(other.diagnosticId, "");
    EXPECT_EQ(other.resultClass, cxDOUBLE_CLASS);
    EXPECT_FALSE(other.logicalTrue);
    // The function returns normally but sets no output, which must be reported and not passed on
    // as a null result.
    ScriptFunctions::instance().set("getfullname", [](int, cxArray**, int, cxArray* const*) {});
    EXPECT_EQ(call("getfullname", {number(1)}).diagnosticId, "kxhost:script:missingOutput");

    ScriptFunctions::instance().reset();
    EXPECT_TRUE(call("Quorel.Utils.isaKeyword", {text(u"if")}).logicalTrue);
}

// Runs without the fixture, so it has to restore the previous table itself.
TEST(ScriptBridge, AReplacedFunctionTableIsTheOneCallsReach) {
    auto table = std::make_shared<ScriptFunctions>();
    table->remove("getfullname");
    table->set("Test.answer", [](int, cxArray** plhs, int, cxArray* const*) { plhs[0] = cxCreateLogicalScalar(true); });
    const auto previous = ScriptFunctions::replaceInstance(table);
    EXPECT_EQ(&ScriptFunctions::instance(), table.get());
    EXPECT_EQ(call("getfullname", {number(1)}).diagnosticId, "kxhost:script:undefinedFunction");
    EXPECT_TRUE(call("Test.answer", {}).logicalTrue);

    ScriptFunctions::replaceInstance(previous);
    EXPECT_EQ(call("Test.answer", {}).diagnosticId, "kxhost:script:undefinedFunction");
    // 0.5 has the right class but belongs to no block, so this ID shows that the built-in function
    // is reached again.
    EXPECT_EQ(call("getfullname", {number(0.5)}).diagnosticId, "kxhost:script:unknownHandle");
}
