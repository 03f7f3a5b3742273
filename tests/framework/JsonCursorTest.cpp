// The one place notation and the one validation helper every JSON reader of ours uses.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "kxframework/JsonCursor.hpp"
#include "kxframework/JsonResource.hpp"

namespace {

using kxframework::appendIndex;
using kxframework::appendKey;
using kxframework::JsonKind;
using nlohmann::json;

// Checks how places in a JSON document are written and how a cursor reports failures at them. The
// first tests build paths directly with appendKey and appendIndex; the later ones walk a parsed
// document through cursors that extend such a path with each step. A wording type turns the path
// and the problem into an exception, which failureOf turns back into text to compare. The last
// test does the same walk with the wording of a bundle resource.
struct KeyCase {
    std::string parent;
    std::string name;
    std::string expected;
};

TEST(JsonPlace, MembersJoinWithDotsAndOtherNamesAreQuoted) {
    const std::vector<KeyCase> cases = {
        {"", "scr", "scr"},
        {"scr", "components", "scr.components"},
        {"a", "implementation-class", "a.implementation-class"},
        {"", "bundle.symbolic_name", R"(["bundle.symbolic_name"])"},
        {"configurations.0", "a/b~c", R"(configurations.0["a/b~c"])"},
        {"x", "", R"(x[""])"},
        {"x", "two words", R"(x["two words"])"},
        {"x", "say \"hi\"\\", R"(x["say \"hi\"\\"])"},
        {"x", "line\nbreak\x01", R"(x["line\nbreak\u0001"])"},
        {"x", "Gr\xC3\xBC\xC3\x9F" "e", "x[\"Gr\xC3\xBC\xC3\x9F" "e\"]"},
        {"x", "bad\xFF", "x[\"bad\xEF\xBF\xBD\"]"},
    };
    for (const auto& c : cases) {
        // appendKey extends the string it is given, so each case starts from a copy of its parent.
        std::string path = c.parent;
        appendKey(path, c.name);
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

TEST(JsonPlace, ElementsAreIndexedFromZero) {
    // The path grows from "[0]" to "[0].entries" to "[0].entries[3]": an index takes no dot, but a
    // key after it does.
    std::string path;
    appendIndex(path, 0);
    appendKey(path, "entries");
    appendIndex(path, 3);
    EXPECT_EQ(path, "[0].entries[3]");
    EXPECT_EQ(kxframework::elementPath("checks", 12), "checks[12]");
}

/// "PLACE: problem", or the problem alone at the top level.
struct PlainFailure : kxframework::JsonWording {
    [[noreturn]] void fail(const std::string& path, std::string_view problem) const {
        throw std::runtime_error((path.empty() ? "" : path + ": ") + std::string(problem));
    }
};
using Cursor = kxframework::JsonCursor<const json, PlainFailure>;

template <class Read>
std::string failureOf(Read read) {
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    // Differs from the messages expected below, so a read that wrongly succeeds fails its
    // comparison.
    return "(no failure)";
}

TEST(JsonCursor, NamesThePlaceOfEachFailure) {
    const json document = json::parse(R"({"entries": [{"model": "m", "block": 7}], "a.b": {"n": -1}, "flag": 1})");
    const Cursor root(document, PlainFailure{});
    struct Case {
        const char* label;
        // A plain function pointer is enough because the outer lambdas capture nothing and get the
        // root as an argument.
        std::string (*failure)(const Cursor&);
        const char* expected;
    };
    // A value of the wrong kind is reported at its own place, but a missing member at the object
    // that lacks it: "entries[0]", not "entries[0].resultId".
    const std::vector<Case> cases = {
        {"a text of another kind",
         [](const Cursor& r) { return failureOf([&] { r.member("entries").element(0).member("block").text(); }); },
         "entries[0].block: expected a text"},
        {"a missing member, at its object",
         [](const Cursor& r) { return failureOf([&] { r.member("entries").element(0).member("resultId"); }); },
         "entries[0]: missing required member \"resultId\""},
        {"a member of what is no object",
         [](const Cursor& r) { return failureOf([&] { r.member("flag").find("x"); }); }, "flag: expected an object"},
        {"an element of what is no list", [](const Cursor& r) { return failureOf([&] { r.member("flag").size(); }); },
         "flag: expected a list"},
        {"a count below zero",
         [](const Cursor& r) { return failureOf([&] { r.member("a.b").member("n").count(); }); },
         R"(["a.b"].n: expected a non-negative integer)"},
        {"the reader's own words",
         [](const Cursor& r) { return failureOf([&] { r.member("flag").expect(JsonKind::text, "a model name"); }); },
         "flag: expected a model name"},
        {"the document itself", [](const Cursor& r) { return failureOf([&] { r.element(0); }); }, "expected a list"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure(root), c.expected) << c.label;
}

TEST(JsonCursor, VisitsMembersWithTheirPlaces) {
    const json document = json::parse(R"({"x": {"b": 1, "a-b": 2, "a b": 3}})");
    std::vector<std::string> places;
    Cursor(document, PlainFailure{}).member("x").forEachMember([&](const std::string&, const Cursor& member) {
        places.push_back(member.path());
    });
    // The order is that of the sorted keys, not of the text: a space sorts before a hyphen, and
    // both before "b".
    EXPECT_EQ(places, (std::vector<std::string>{R"(x["a b"])", "x.a-b", "x.b"}));
}

TEST(JsonCursor, ABundleResourceWordsItsFailuresItsOwnWay) {
    const kxframework::JsonResourceReader reader("b.so", "rules.json");
    const json document = json::parse(R"({"checks": [{"reads": 3}]})");
    const auto root = reader.root(document);
    EXPECT_EQ(failureOf([&] { root.member("checks").element(0).member("reads").size(); }),
              "bundle b.so: rules.json: key \"checks[0].reads\" must be an array, not number");
    // Unlike PlainFailure, this wording puts the missing member itself into the place.
    EXPECT_EQ(failureOf([&] { root.member("version"); }), "bundle b.so: rules.json: key \"version\" is missing");
    EXPECT_EQ(failureOf([&] { kxframework::requiredText(root.member("checks").element(0), "checkId"); }),
              "bundle b.so: rules.json: key \"checks[0].checkId\" is missing");
}

}  // namespace
