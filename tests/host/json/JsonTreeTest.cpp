// The tree readers' documents (configurations, catalogs, baselines) through the
// fast parser: the tree must be nlohmann's own, member for member and type for
// type, and a document the fast parser refuses still reads or fails as before.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kxhost/HostError.hpp"
#include "kxhost/JsonDocument.hpp"
#include "support/Texts.hpp"

namespace {

using Tree = nlohmann::ordered_json;

/// Where the two trees first differ (in kind, value or member order), or empty.
std::string difference(const Tree& a, const Tree& b, const std::string& at = "document") {
    // Kinds are compared before values because nlohmann's == treats a signed 5, an unsigned 5 and
    // 5.0 as equal. Here they count as different.
    if (a.type() != b.type())
        return at + ": " + a.dump() + " of kind " + std::to_string(static_cast<int>(a.type())) + " against kind " +
               std::to_string(static_cast<int>(b.type()));
    if (a.is_object()) {
        // With equal sizes settled first, the iterator into b cannot run past its end while the
        // loop walks a.
        if (a.size() != b.size()) return at + ": " + std::to_string(a.size()) + " members against " + std::to_string(b.size());
        // ordered_json keeps insertion order, so walking both objects in step compares order as
        // well as content: {"a":1,"b":2} against {"b":2,"a":1} fails at member a against b.
        auto ib = b.items().begin();
        for (const auto& [name, value] : a.items()) {
            if (name != ib.key()) return at + ": member " + name + " against " + ib.key();
            if (auto d = difference(value, ib.value(), at + "." + name); !d.empty()) return d;
            ++ib;
        }
        return {};
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return at + ": " + std::to_string(a.size()) + " elements against " + std::to_string(b.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            if (auto d = difference(a[i], b[i], at + "[" + std::to_string(i) + "]"); !d.empty()) return d;
        return {};
    }
    if (a.is_number_float()) {
        // 0.0 == -0.0 holds, so the sign bit is compared too; without it a lost minus on -0.0
        // would go unseen.
        const double x = a.get<double>(), y = b.get<double>();
        return x == y && std::signbit(x) == std::signbit(y) ? "" : at + ": " + a.dump() + " against " + b.dump();
    }
    return a == b ? "" : at + ": " + a.dump() + " against " + b.dump();
}

// The text must be valid JSON, because Tree::parse throws on anything else. A mismatch is reported
// with the path of the first difference, such as document.nested[0][1].
void expectNlohmannsTree(const std::string& text, const std::string& what) {
    const Tree ours = kxhost::parseJsonText(text, what, "test:json:invalid");
    EXPECT_EQ(difference(ours, Tree::parse(text)), "") << what;
}

// Several integers sit on the limits of their kinds: 18446744073709551615 is 2^64-1 and fits only
// an unsigned 64-bit value, 9223372036854775808 is one past the signed maximum, and
// -9223372036854775808 is the signed minimum. -0 is an integer and -0.0 a float, so they must come
// out as different kinds.
TEST(JsonTree, ValuesOfEveryKindAreTheParsersOwn) {
    const std::vector<std::string> documents = {
        R"({"unsigned":5,"zero":0,"negative":-5,"negativeZero":-0,"largest":18446744073709551615,)"
        R"("aboveSigned":9223372036854775808,"lowest":-9223372036854775808,"fraction":1.5,"exponent":1e5,)"
        R"("small":1E-7,"negativeZeroFloat":-0.0,"tenth":0.1,"long":123456789012345678})",
        R"({"text":"plain","escapes":"\" \\ \/ \b \f \n \r \t","unicode":"\u00e9\u4e2d\ud83d\ude00","nul":"a\u0000b",)"
        R"("utf8":"é中😀","empty":""})",
        R"({"t":true,"f":false,"n":null,"list":[],"object":{},"nested":[[1,[2,{"a":[3]}]],{"b":{"c":null}}]})",
        // A repeated name keeps its first place and its last value.
        R"({"k":1,"other":2,"k":{"deep":[1,2]},"k":"last"})",
        "\n\t {\r\n \"spaced\" :\t[ 1 , 2 ]\n}\n ",
    };
    for (const std::string& document : documents) expectNlohmannsTree(document, document);
}

// Builds 40 members with 300 paths each, 12000 texts in one document, so that growth of the tree
// and lookup of repeated names are tried well beyond hand-written sizes.
TEST(JsonTree, ManyMembersAndLongListsAreTheParsersOwn) {
    std::string document = "{\"configurations\":{\"0\":{";
    for (int check = 0; check < 40; ++check) {
        document += (check ? ",\"" : "\"") + std::string("c") + std::to_string(check) + "\":{\"scope\":{\"exclude\":[";
        for (int path = 0; path < 300; ++path)
            document += (path ? ",\"" : "\"") + std::string("m/a/b") + std::to_string(path) + "\"";
        document += "]}}";
    }
    // Repeats c7 after c39: the small object must replace the 300 paths while the member stays
    // eighth. The braces then close the new c7, "0", "configurations" and the document.
    document += ",\"c7\":{\"again\":true}}}}";
    expectNlohmannsTree(document, "generated configuration");
}

TEST(JsonTree, TheShippedDocumentsAreTheParsersOwn) {
    std::size_t documents = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(KX_RESOURCES_DIR)) {
        if (entry.path().extension() != ".json") continue;
        expectNlohmannsTree(kxtest::slurp(entry.path()), entry.path().string());
        ++documents;
    }
    // Without a lower bound the test would pass on a directory that holds no JSON at all, since
    // the loop would compare nothing.
    EXPECT_GE(documents, 2u);
}

// Documents the fast parser refuses or gives up on: a document that is no
// object, one it rejects, one nested deeper than the readers take.
TEST(JsonTree, WhatTheFastParserLeavesReadsOrFailsAsBefore) {
    expectNlohmannsTree("[1,2,{\"a\":3}]", "a list");
    expectNlohmannsTree("\xEF\xBB\xBF{\"after a byte order mark\":1}", "a byte order mark");
    expectNlohmannsTree("\"text\"", "a text");
    // Not only grammar errors: 1e400 is well formed but beyond the range of a double, and the 600
    // balanced lists are refused for their depth alone.
    for (const std::string& broken : {std::string(R"({"a":1 "b":2})"), std::string(R"({"a":[1,]})"),
                                      std::string(R"({"a":1,})"), std::string(R"({"a":"\ud800"})"),
                                      std::string(R"({"a":1e400})"), std::string(R"({"a":01})"),
                                      std::string("{\"a\":\"tab\there\"}"), std::string(R"({"a":1}x)"),
                                      std::string(R"({"a":tru})"), std::string(600, '[') + std::string(600, ']')}) {
        try {
            kxhost::parseJsonText(broken, "broken.json", "test:json:invalid");
            ADD_FAILURE() << broken.substr(0, 40) << " was read";
        } catch (const kxhost::HostError& error) {
            // rfind with position 0 tests for a prefix. The documents are single lines, so the
            // line is fixed at 1, while the column differs from case to case and is left open.
            EXPECT_EQ(std::string(error.what()).rfind("broken.json: JSON parse error at line 1, column ", 0), 0u)
                << error.what();
        }
    }
}

}  // namespace
