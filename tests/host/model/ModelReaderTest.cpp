// The model's two JSON readers against each other: the same documents, valid
// and invalid, give the same model or the same error through both.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/HostFixture.hpp"
#include "support/ModelDump.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"
#include "vkobject/VKBlock.hpp"

using kxhost::ModelReader;
using kxtest::hostErrorOf;

namespace {

/// The model as text, or "error: <message>".
std::string outcome(const std::string& json, ModelReader reader, unsigned jobs = 1) {
    // Stays empty if parseModel throws, since the assignment is then never reached. The parsed
    // model is a temporary that lives to the end of the statement, long enough for describe to
    // turn it into text.
    std::string result;
    const std::string error = hostErrorOf([&] {
        result = kxtest::describe(*kxhost::parseModel(json, "doc.json", reader, jobs));
    });
    return error.empty() ? result : "error: " + error;
}

// The text is a std::string rather than a literal because some documents, such as the nested ones,
// are put together at run time.
struct Document {
    const char* what;
    std::string json;
    bool fastTakesIt;  // the fast reader reads it alone (valid documents it does not give up on)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Document. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const Document& document, std::ostream* out) { *out << document.what; }

// The argument must begin with a comma, as it follows directly after "typeCode":1. Commas inside
// the string literal do not split the macro's argument.
#define BLOCK(members) "{\"name\":\"m\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1" members "}]}"

// Nests depth blocks, the innermost with an empty list. A block adds two JSON levels, its object
// and its list, so deepModel(1000) has 2 + 2 * 1000 = 2002 levels, counting the model's object and
// its list; deepModel(1001) has 2004.
std::string deepModel(int depth) {
    std::string json = "{\"name\":\"d\",\"blocks\":[";
    for (int i = 0; i < depth; ++i) json += "{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1,\"blocks\":[";
    for (int i = 0; i < depth; ++i) json += "]}";
    return json + "]}";
}

// The flag tells whether the fast reader finishes alone, not whether the document is valid: the
// one with a byte order mark is flagged false although it holds a plain model. Limits come in
// pairs, such as 1000 and 1001 levels, or 2001 and 2002 unknown lists. Two documents hold the same
// semantic and syntax errors in opposite order, to pin which one is reported. A new entry needs
// the flag set by what FastOnly does with it.
std::vector<Document> documents() {
    return {
        {"every member", R"({"name":"demo","extra":{"x":[1,2.5,true,null,{"y":"z"}]},"blocks":[
            {"name":"Controller","type":"Subsystem","typeCode":139,"blocks":[
              {"name":"in","type":"PortIn","typeCode":70,"intParams":{"8":0,"-2":17},
               "port":{"composite":true,"portName":"bus","element":"speed.raw"}},
              {"name":"Pick","type":"Chooser","typeCode":141,"params":{"Criteria":"u2 ~= 0","\u00e9":"\u00fc\ud83d\ude00"},
               "inputPortDataTypes":[0,8,-1]},
              {"name":"S","type":"Sel","typeCode":90,"attributeCode":3,"orientation":1,"defaultName":true,
               "graphics":{"showName":true,"namePlacement":3,"maskType":""}}]},
            {"name":"Chart","type":"Chart","typeCode":139,"subsystem":false,"chart":true,"blocks":[
              {"name":"State","type":"Subsystem","typeCode":139,"virtual":true,"function":true,
               "graphics":{},"blocks":[{"name":"Deep","type":"Subsystem","typeCode":139}]}]},
            {"name":"Line\nbreak \"q\" \\ \/ \b\f\r\t \u0000","type":"T","typeCode":-2147483648}]})",
         true},
        {"no blocks", R"({"name":"empty"})", true},
        {"empty name and unknown members of every kind",
         R"({"u":[],"name":"","v":{},"w":-0.0,"x":1e-400,"y":18446744073709551615,"z":"\ud800\udc00"})", true},
        {"byte order mark", "\xEF\xBB\xBF{\"name\":\"m\"}", false},
        {"white space everywhere", " \t\r\n{ \"name\" : \"m\" , \"blocks\" : [ { \"name\" : \"A\" , \"type\" : \"T\" ,"
                                   " \"typeCode\" : 1 } ] } \n",
         true},
        {"minus zero orientation", BLOCK(",\"orientation\":-0"), true},
        {"1000 levels", deepModel(1000), true},
        {"1001 levels", deepModel(1001), false},
        {"deep unknown member", "{\"name\":\"m\",\"x\":" + std::string(3000, '[') + std::string(3000, ']') + "}", false},
        // The model's object and 2001 lists: 2002 levels, the most the format allows.
        {"unknown member at the nesting bound", "{\"name\":\"m\",\"x\":" + std::string(2001, '[') + std::string(2001, ']') + "}",
         true},
        {"unknown member past the nesting bound",
         "{\"name\":\"m\",\"x\":" + std::string(2002, '[') + std::string(2002, ']') + "}", false},
        // Refused, by the format or by the JSON grammar.
        {"empty", "", false},
        {"only white space", "  \n\t ", false},
        {"a list", "[1]", false},
        {"trailing text", "{\"name\":\"m\"} x", false},
        {"two objects", "{\"name\":\"m\"}{}", false},
        {"trailing comma", "{\"name\":\"m\",}", false},
        {"double comma in an unknown list", "{\"name\":\"m\",\"x\":[1,,2]}", false},
        {"missing comma in an unknown list", "{\"name\":\"m\",\"x\":[1 2]}", false},
        {"missing colon", "{\"name\" \"m\"}", false},
        {"bad literal in an unknown member", "{\"name\":\"m\",\"x\":nul}", false},
        {"number overflow in an unknown member", "{\"name\":\"m\",\"x\":1e400}", false},
        {"huge integer in an unknown member", "{\"name\":\"m\",\"x\":123456789012345678901234567890}", false},
        {"leading zero", "{\"name\":\"m\",\"x\":01}", false},
        {"lone high surrogate", "{\"name\":\"\\ud800\"}", false},
        {"lone low surrogate", "{\"name\":\"\\udc00\"}", false},
        {"bad escape", "{\"name\":\"\\x\"}", false},
        {"raw control character", "{\"name\":\"a\nb\"}", false},
        {"invalid UTF-8 in a name", "{\"name\":\"d\xff\"}", false},
        {"invalid UTF-8 in an unknown member", "{\"name\":\"d\",\"x\":\"\xc3\"}", false},
        {"unterminated", "{\"name\":\"m\",\"blocks\":[", false},
        {"unterminated text", "{\"name\":\"m", false},
        {"a semantic error before a syntax error", "{\"name\":5,\"x\":[1,,2]}", false},
        {"a syntax error before a semantic error", "{\"x\":[1,,2],\"name\":5}", false},
        {"duplicate member", BLOCK(",\"type\":\"U\""), false},
        {"duplicate parameter", BLOCK(",\"params\":{\"a\":\"x\",\"a\":\"y\"}"), false},
        {"duplicate parameter number", BLOCK(",\"intParams\":{\"7\":1,\"7\":2}"), false},
        {"missing type code", "{\"name\":\"m\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\"}]}", false},
        {"text type code", BLOCK(",\"orientation\":\"1\""), false},
        {"fractional type code", BLOCK(",\"attributeCode\":1.0"), false},
        {"out of range", BLOCK(",\"intParams\":{\"8\":2147483648}"), false},
        {"unsigned out of range", BLOCK(",\"orientation\":18446744073709551615"), false},
        {"bad parameter number", BLOCK(",\"intParams\":{\"08x\":1}"), false},
        {"list for the graphics", BLOCK(",\"graphics\":[]"), false},
        {"object for the ports", BLOCK(",\"inputPortDataTypes\":{}"), false},
        {"null flag", BLOCK(",\"chart\":null"), false},
    };
}

// Holds no state of its own; it only ties the test below to the document table.
class ModelReaders : public ::testing::TestWithParam<Document> {};

TEST_P(ModelReaders, GiveTheSameModelOrTheSameError) {
    const Document& document = GetParam();
    // The reference reader's outcome is the yardstick for the other runs, whether it is a model or
    // an error.
    const std::string reference = outcome(document.json, ModelReader::Reference);
    EXPECT_EQ(outcome(document.json, ModelReader::Fast), reference);
    // Fast must match the reference even on documents where the fast reader gives up, so that mode
    // alone cannot show which reader did the work. FastOnly reports the giving up instead.
    const std::string fastAlone = outcome(document.json, ModelReader::FastOnly);
    // The reader over threads, however small the document: it takes what the
    // fast reader takes, and gives up on the rest.
    EXPECT_EQ(outcome(document.json, ModelReader::Fast, 8), reference);
    const std::string parallelAlone = outcome(document.json, ModelReader::ParallelOnly, 8);
    if (document.fastTakesIt) {
        EXPECT_EQ(fastAlone, reference);
        EXPECT_EQ(parallelAlone, reference);
        // Guards the flag itself: a document marked as taken must give a model, otherwise readers
        // that agree on an error would pass as agreeing on a valid document.
        EXPECT_EQ(reference.rfind("error: ", 0), std::string::npos) << reference;
    } else {
        // The exact text matters: alone, the fast readers must not offer a diagnosis of their own,
        // even where the reference names a precise error.
        EXPECT_EQ(fastAlone, "error: doc.json: the fast reader gave up");
        EXPECT_EQ(parallelAlone, "error: doc.json: the parallel reader gave up");
    }
}

// The prefix makes the suite Documents/ModelReaders, which keeps it apart from the plain
// ModelReaders test below. The cases are numbered by their position in the table, so inserting a
// document in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Documents, ModelReaders, ::testing::ValuesIn(documents()));

/// A larger document of many shapes: both readers agree on it, block for block.
TEST(ModelReaders, AgreeOnAGeneratedModel) {
    std::string json = "{\"name\":\"gen\",\"blocks\":[";
    for (int i = 0; i < 300; ++i) {
        // The comma goes before each block but the first, as a trailing one would be refused.
        if (i) json += ',';
        // The remainders mix the shapes: seven type names recur, block numbers divisible by 5 get
        // type code 139 and the rest their own number, and parameter 7 is zero or negative. B10,
        // for example, has type T3, code 139, orientation 2 and parameter 7 at -10.
        json += "{\"name\":\"B" + std::to_string(i) + "\",\"type\":\"T" + std::to_string(i % 7) +
                "\",\"typeCode\":" + std::to_string(i % 5 ? i : 139) + ",\"orientation\":" + std::to_string(i % 4) +
                ",\"params\":{\"Criteria\":\"c" + std::to_string(i) + "\"},\"intParams\":{\"7\":" +
                std::to_string(-i) + "}";
        // One child for i = 0, 3, ... 297, which makes 100 children. Composite ports alternate,
        // because these numbers are even and odd in turn.
        if (i % 3 == 0)
            json += ",\"blocks\":[{\"name\":\"In\",\"type\":\"PortIn\",\"typeCode\":70,\"port\":{\"composite\":" +
                    std::string(i % 2 ? "true" : "false") + ",\"portName\":\"p\"}}]";
        if (i % 4 == 0) json += ",\"graphics\":{\"showName\":true,\"maskType\":\"M\"}";
        json += "}";
    }
    json += "]}";
    const std::string reference = outcome(json, ModelReader::Reference);
    // 300 blocks and 100 children make 400. The assertion comes first so that the comparison below
    // is known to be between models, and its message is cut to keep a failure readable.
    ASSERT_EQ(reference.rfind("model gen blocks=400", 0), 0u) << reference.substr(0, 200);
    EXPECT_EQ(outcome(json, ModelReader::FastOnly), reference);
}

}  // namespace
