// Request bodies read within the nesting and tree bounds: the same tree as
// nlohmann's parser gives, or a refusal that keeps what it can of the id.

#include <string>

#include <gtest/gtest.h>

#include "HostileFrames.hpp"
#include "serve/RequestReader.hpp"

namespace {

using kxtest::nested;
using vkcheck::serve::Json;
using vkcheck::serve::RequestReader;

// Keys run from k0 to k999 and then repeat, so 5000 members give each key five times, k0 ending at
// 4000. Each member brings its own comma, so `repeated` must hold at least one member for the text
// to be JSON.
std::string manyMembers(std::size_t count, const std::string& repeated) {
    std::string text = "{";
    for (std::size_t i = 0; i < count; ++i) text += "\"k" + std::to_string(i % 1000) + "\":" + std::to_string(i) + ",";
    return text + repeated + "}";
}

TEST(RequestReader, GivesTheTreeOfTheParser) {
    const std::string texts[] = {
        R"({"jsonrpc":"2.0","id":1,"method":"m","params":{"a":[1,2.5,"x",null,true,{}],"b":{"c":[]}}})",
        R"({"a":1,"a":2,"b":{"a":3},"a":4})",  // a repeated key: the last value wins, in its first place
        manyMembers(20, R"("k3":"again")"),    // past the size at which an object is indexed
        manyMembers(5000, R"("k999":"again","new":[1])"),
        R"(["a very long text that does not fit a short string",{"a long key that does not fit either":1}])",
        nested("[", "]", RequestReader::kMaxDepth, ""),
        nested("{\"a\":", "}", RequestReader::kMaxDepth, "1"),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 80));
        const auto read = RequestReader::read(text);
        // A refusal ends the whole test here, leaving the later texts unread.
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.message, Json::parse(text));
    }
}

TEST(RequestReader, RefusesPastABoundAndKeepsTheIdWhereItCanBeRead) {
    const std::string deep = nested("[", "]", RequestReader::kMaxDepth + 1, "");
    // Shallow but wide: an element costs three bytes of text yet a whole object in the tree, so
    // size is what refuses it.
    const std::string wide = "[" + nested("{},", "", 400000, "{}") + "]";
    const struct {
        std::string text;
        // JSON-RPC's -32600 is for well-formed text past a bound. The last case never closes its
        // outer object, so it expects the parse error -32700 although it nests too deep as well.
        int code;
        // Null where the id is itself too deep or an object; the inner 4 must not be taken for it.
        // "three" follows the deep params, so reading has to go on past the bound.
        Json id;
        const char* method;
        const char* message;
    } cases[] = {
        {R"({"id":3,"method":"m","params":)" + deep + "}", -32600, 3, "m", "nests deeper than 4096 levels"},
        {R"({"params":)" + deep + R"(,"method":"m","id":"three"})", -32600, "three", "m", "nests deeper"},
        {R"({"id":)" + deep + R"(,"method":"m"})", -32600, nullptr, "m", "nests deeper"},
        {R"({"id":{"id":4},"params":)" + deep + "}", -32600, nullptr, "", "nests deeper"},
        {R"({"id":5,"params":)" + wide + "}", -32600, 5, "", "as a tree (16 per byte of its body)"},
        {R"({"id":6,"params":)" + deep.substr(0, 9000), -32700, 6, "", "not JSON (byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        const auto read = RequestReader::read(c.text);
        EXPECT_EQ(read.code, c.code);
        EXPECT_NE(read.error.find(c.message), std::string::npos) << read.error;
        EXPECT_EQ(read.id, c.id);
        EXPECT_EQ(read.method, c.method);
        // A refusal hands out no partial tree.
        EXPECT_TRUE(read.message.is_null());
    }
}

}  // namespace
