// The streamed JSON writer gives the bytes of nlohmann's dump of the whole
// document with the runner's terminal-safe escaping, whatever the texts, and
// splices a diagnostic only when the result is the same as parsing it.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report/Escape.hpp"
#include "report/JsonStream.hpp"

namespace {

using Json = nlohmann::ordered_json;

/// What the runner wrote before streaming: the document's dump, made terminal-safe.
std::string dumped(const Json& document, bool pretty) {
    // An indent of -1 makes nlohmann write everything on one line. Non-ASCII text stays raw, and
    // the replace handler puts U+FFFD where bytes are not UTF-8; the default handler would throw.
    return vkcheck::terminalSafeJson(document.dump(pretty ? 2 : -1, ' ', false, Json::error_handler_t::replace));
}

/// The value a diagnostic text stands for in the report.
Json diagnosticValue(const std::string& text) {
    // With exceptions switched off, a text that does not parse comes back as discarded and is then
    // kept as a plain string. `[true,null,"x"]` becomes an array, while `["a",` becomes the string
    // of those five characters.
    Json parsed = Json::parse(text, nullptr, false);
    return parsed.is_discarded() ? Json(text) : parsed;
}

// Mixes texts that can be copied as they are with texts that must be parsed and written anew, or
// quoted as strings. The order matters to other tests: the flush test takes the first entry and
// the splicing test cycles through the first three, which are all valid JSON.
const std::vector<std::string> kDiagnostics{
    R"({"items":[{"id":"a:b","message":"Name \"x\"\tbad\\","causes":[]}]})",  // the runtime's form
    R"({"items":[]})",
    R"({"a":{},"b":[],"c":[{}],"d":[[]],"e":null,"f":true,"g":false})",
    R"({"k":"\u001f\u0000 and \u00e9"})",           // \u00e9 is not how the serializer writes é
    R"({"k":"\u0009"})",                               // a control with a short escape
    R"({"k":"\/"})",
    R"({"k":"caf\u00c3\u00a9 \u00c2\u0085"})",
    "{\"k\":\"caf\xC3\xA9 \xC2\x85 \x7F\"}",           // UTF-8, a C1 control and DEL, raw
    "{\"k\":\"\xC3\"}",                                // no UTF-8
    R"({"k":1,"l":-2.50})",                            // numbers are parsed
    R"({"k":"a","k":"b"})",                            // a repeated name: the parser keeps the last at the first place
    R"( {"k":"a"} )",                                  // white space
    R"({"k":"a"}x)",
    R"({"k":"a")",
    R"(["a",)",
    "not json <b>&",
    R"("just a string")",
    R"([true,null,"x"])",
    R"({"k":tru})",
};

TEST(JsonStream, WritesTheBytesOfTheWholeDocumentsDump) {
    for (const bool pretty : {true, false}) {
        for (const bool script : {false, true}) {
            // Leaves three of the four combinations: pretty, compact, and compact with script-safe
            // escaping.
            if (script && pretty) continue;
            SCOPED_TRACE(std::string(pretty ? "pretty" : "compact") + (script ? ", script-safe" : ""));
            // The members are added in the order in which the stream writes them below, since an
            // ordered document keeps insertion order and the comparison is byte by byte.
            Json expected;
            expected["name"] = "ctl \x01 del \x7F c1 \xC2\x9B bidi \xE2\x80\xAE\xE2\x81\xA9\xD8\x9C \xE2\x80\x94 <b>&amp;";
            // 0xFF can't occur in UTF-8 and 0xC3 is a lead byte whose continuation is cut off by
            // the end of the text. The dump replaces both, so the stream has to do the same.
            expected["bad"] = "no utf-8 \xFF\xC3";
            expected["empty"] = Json::object();
            expected["list"] = Json::array();
            // The largest 64-bit unsigned number would not fit a signed type, so it shows whether
            // the unsigned path is kept apart from the signed one.
            expected["n"] = {1.5, -3, 18446744073709551615ull, nullptr, false};
            Json diagnostics = Json::array();
            for (const auto& text : kDiagnostics) diagnostics.push_back(diagnosticValue(text));
            expected["diagnostics"] = diagnostics;

            std::ostringstream out;
            {
                // The inner scope destroys the stream before the output is read, so nothing it may
                // still hold back is left out of the comparison.
                vkcheck::JsonStream json(out, pretty, script);
                json.beginObject();
                json.key("name");
                json.value(expected["name"].get<std::string>());
                json.key("bad");
                json.value(std::string("no utf-8 \xFF\xC3"));
                json.key("empty");
                json.beginObject();
                json.endObject();
                json.key("list");
                json.beginArray();
                json.endArray();
                json.key("n");
                json.beginArray();
                json.value(1.5);
                // The explicit integer types pick the signed and the unsigned form of the call
                // instead of leaving it to the literal's own type.
                json.value(std::int64_t{-3});
                json.value(std::uint64_t{18446744073709551615ull});
                json.value(nullptr);
                json.value(false);
                json.endArray();
                json.key("diagnostics");
                json.beginArray();
                // The stream gets the raw diagnostic text, while the expected document holds the
                // parsed value or the quoted string. Equal bytes mean that the shortcut of copying
                // a text can't be told from parsing it.
                for (const auto& text : kDiagnostics) json.embed(text);
                json.endArray();
                json.endObject();
            }
            std::string want = dumped(expected, pretty);
            if (script) {
                std::string safe;
                for (const char c : want) {
                    if (c == '<') safe += "\\u003c";
                    else if (c == '>') safe += "\\u003e";
                    else if (c == '&') safe += "\\u0026";
                    else safe += c;
                }
                want = safe;
            }
            EXPECT_EQ(out.str(), want);
        }
    }
}

TEST(JsonStream, FlushesInPiecesWithoutChangingTheBytes) {
    // Far past the flush size, with C1 controls and DEL that straddle nothing.
    Json expected = Json::array();
    std::ostringstream out;
    {
        vkcheck::JsonStream json(out);
        json.beginArray();
        for (int i = 0; i < 20000; ++i) {
            // Every seventh text, from 0 to 19999, carries U+0080 and DEL, so 2858 elements need
            // escaping and are spread over the whole output.
            const std::string text = "block " + std::to_string(i) + (i % 7 == 0 ? " \xC2\x80\x7F" : "");
            expected.push_back(Json{{"p", text}, {"d", diagnosticValue(kDiagnostics[0])}});
            json.beginObject();
            json.key("p");
            json.value(text);
            json.key("d");
            json.embed(kDiagnostics[0]);
            json.endObject();
        }
        json.endArray();
    }
    // Makes sure the document exceeds 1048576 bytes. That takes an average of about 53 bytes for
    // each of the 20000 elements; if they were made much shorter, the test would no longer show
    // what happens in a long output.
    EXPECT_GT(out.str().size(), std::size_t{1} << 20);
    // The stream was made without options, so this also fixes pretty printing as its default.
    EXPECT_EQ(out.str(), dumped(expected, true));
}

TEST(JsonStream, ElementsMadeApartAndSplicedAreTheBytesOfTheWholeDocument) {
    // Elements with texts the filters change, diagnostics and nesting, cut
    // into parts at every place: as the report writers' chunks are.
    Json elements = Json::array();
    // Odd elements carry a C1 control and `<&>`, which the script-safe mode changes; even ones are
    // plain. A cut therefore falls beside both kinds.
    for (int i = 0; i < 6; ++i)
        elements.push_back(Json{{"p", "b" + std::to_string(i) + (i % 2 ? " \xC2\x85 <&>" : "")},
                                {"d", diagnosticValue(kDiagnostics[i % 3])},
                                {"l", Json::array({i, nullptr})}});
    // Both the whole document and its parts are written through this one function, so a difference
    // between them can come only from the cutting and splicing.
    auto element = [&](vkcheck::JsonStream& json, std::size_t i) {
        json.beginObject();
        json.key("p");
        json.value(elements[i]["p"].get<std::string>());
        json.key("d");
        json.embed(kDiagnostics[i % 3]);
        json.key("l");
        json.value(elements[i]["l"]);
        json.endObject();
    };
    for (const bool pretty : {true, false}) {
        for (const bool script : {false, true}) {
            std::ostringstream whole;
            {
                vkcheck::JsonStream json(whole, pretty, script);
                json.beginObject();
                json.key("models");
                json.beginArray();
                for (std::size_t i = 0; i < elements.size(); ++i) element(json, i);
                json.endArray();
                json.endObject();
            }
            // Both cuts run from 0 to 6 with the first not after the second. That gives 28 pairs
            // in each of the four modes, among them cuts that leave one or two of the parts empty.
            for (std::size_t first = 0; first <= elements.size(); ++first) {
                for (std::size_t second = first; second <= elements.size(); ++second) {
                    SCOPED_TRACE(std::string(pretty ? "pretty" : "compact") + (script ? ", script-safe" : "") +
                                 ", parts at " + std::to_string(first) + " and " + std::to_string(second));
                    std::ostringstream out;
                    {
                        vkcheck::JsonStream json(out, pretty, script);
                        json.beginObject();
                        json.key("models");
                        json.beginArray();
                        // With cuts at 2 and 2 the parts are elements 0 to 1, nothing, and 2 to 5.
                        const std::size_t cuts[] = {0, first, second, elements.size()};
                        for (std::size_t part = 0; part < 3; ++part) {
                            std::string text;
                            {
                                // A part must know the depth at which it will stand and whether it
                                // opens the array, or its indentation and separators would not
                                // fit. The test is on the start index, not the part number: with
                                // the first cut at 0 the first part is empty and the next one
                                // still begins the array.
                                vkcheck::JsonStream apart(text, json.depth(), cuts[part] == 0, pretty, script);
                                for (std::size_t i = cuts[part]; i < cuts[part + 1]; ++i) element(apart, i);
                            }
                            // The part's stream has ended by now, so its text is complete. An
                            // empty text has to leave no trace, neither a comma nor a line break.
                            json.splice(text);
                        }
                        json.endArray();
                        json.endObject();
                    }
                    EXPECT_EQ(out.str(), whole.str());
                }
            }
        }
    }
}

TEST(JsonStream, RawValuesTakeTheirPlaceAmongOthers) {
    // A value written once and copied in as text, as the server does for a finding it notifies twice.
    const Json value{{"k", "caf\xC3\xA9 \x7F"}, {"n", 1.5}, {"l", Json::array({1, nullptr})}};
    // The piece is written compactly, as the document that takes it in is; raw text brings its own
    // layout with it.
    std::ostringstream piece;
    {
        vkcheck::JsonStream json(piece, /*pretty=*/false);
        json.value(value);
    }
    const Json expected{{"a", Json::array({value, 2, value})}, {"b", value}, {"c", Json::array({value})}};
    std::ostringstream out;
    {
        vkcheck::JsonStream json(out, /*pretty=*/false);
        json.beginObject();
        json.key("a");
        json.beginArray();
        // The piece holds no separator, so the stream has to set the commas itself: here before
        // the 2 and again before the second copy. The other places are directly after a key and as
        // the sole element of an array.
        json.raw(piece.str());
        json.value(std::int64_t{2});
        json.raw(piece.str());
        json.endArray();
        json.key("b");
        json.raw(piece.str());
        json.key("c");
        json.beginArray();
        json.raw(piece.str());
        json.endArray();
        json.endObject();
    }
    // DEL was already escaped when the piece was written, so this also shows that a raw value is
    // not escaped a second time.
    EXPECT_EQ(out.str(), dumped(expected, false));
}

}  // namespace
