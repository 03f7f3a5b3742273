// Names that carry control and bidirectional characters, through every
// report format and every message: never raw, and the machine formats still
// parse back to the original text.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/Runner.hpp"
#include "support/SarifMultitool.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using kxtest::contains;
using kxtest::vkcheck;

/// UTF-8 of a code point.
std::string utf8(char32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

/// Every C0 control, DEL, every C1 control and every bidirectional control.
std::vector<char32_t> unsafeCharacters() {
    std::vector<char32_t> all;
    for (char32_t c = 0x00; c <= 0x1F; ++c) all.push_back(c);
    for (char32_t c = 0x7F; c <= 0x9F; ++c) all.push_back(c);
    for (char32_t c : {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069})
        all.push_back(c);
    return all;
}

/// The unsafe characters that stand raw in `text`, as code points in hex; `allowed` (such as the line feed
/// between a report's lines) excepted.
std::string rawUnsafe(const std::string& text, const std::string& allowed = "\n") {
    std::string found;
    for (const char32_t code : unsafeCharacters()) {
        const std::string raw = utf8(code);
        if (raw.size() == 1 && allowed.find(raw[0]) != std::string::npos) continue;
        if (text.find(raw) != std::string::npos) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "U+%04X ", static_cast<unsigned>(code));
            found += hex;
        }
    }
    return found;
}

/// A model with a subsystem named with every unsafe character and one more
/// per character alone (a pure ASCII name takes another way through the
/// writers), each reported by a naming rule; in a folder of its own.
class UnsafeNames : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("kx-unsafe-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (const char32_t code : unsafeCharacters()) name_ += utf8(code) + "|";
        name_ = "rtl" + utf8(0x202E) + "evil.exe " + name_;
        auto subsystem = [](const std::string& name) {
            return json{{"name", name}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", json::array()}};
        };
        json blocks = json::array({subsystem(name_)});
        for (const char32_t code : unsafeCharacters()) {
            if (code == 0) continue;  // the naming checks read a name up to a NUL: "one" alone breaks no rule
            single_.push_back("one" + utf8(code) + "x");
            blocks.push_back(subsystem(single_.back()));
        }
        const json model{{"name", "m"}, {"blocks", blocks}};
        model_ = (folder_ / "model.json").string();
        std::ofstream(model_) << model.dump();
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string report(const std::string& format, int status = 1) {
        const auto run = vkcheck({"--format", format, model_});
        EXPECT_EQ(run.status, status) << format << ": " << run.err;
        EXPECT_FALSE(run.out.empty()) << format;
        return run.out;
    }

    fs::path folder_;
    std::string model_;
    std::string name_;                 // the name with every unsafe character
    std::vector<std::string> single_;  // the names with one each
};

TEST_F(UnsafeNames, JsonAndSarifEscapeEveryOneAndParseBackToTheName) {
    std::vector<std::string> paths{"m/" + name_};
    for (const auto& name : single_) paths.push_back("m/" + name);
    const std::string text = report("json");
    EXPECT_EQ(rawUnsafe(text), "") << "raw in the JSON report";
    const json document = json::parse(text);  // throws on a raw control character
    std::set<std::string> reported;
    for (const auto& violation : document["models"][0]["violations"]) reported.insert(violation["block"]);
    for (const auto& path : paths) EXPECT_TRUE(reported.count(path)) << json(path).dump() << " not in the JSON report";

    const std::string sarif = report("sarif");
    EXPECT_EQ(rawUnsafe(sarif), "") << "raw in the SARIF log";
    const std::string logFile = (folder_ / "unsafe.sarif").string();
    std::ofstream(logFile, std::ios::binary) << sarif;
    EXPECT_EQ(kxtest::sarifMultitoolProblems({logFile}), "");
    const json log = json::parse(sarif);
    reported.clear();
    for (const auto& result : log["runs"][0]["results"])
        for (const auto& location : result["locations"])
            for (const auto& logical : location["logicalLocations"]) reported.insert(logical["fullyQualifiedName"]);
    for (const auto& path : paths) EXPECT_TRUE(reported.count(path)) << json(path).dump() << " not in the SARIF log";
}

TEST_F(UnsafeNames, JunitShowsEveryOneAsAnEscapeInWellFormedXml) {
    const std::string xml = report("junit");
    EXPECT_EQ(rawUnsafe(xml), "") << "raw in the JUnit report";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str())) << xml.substr(0, 500);
    const std::string failure =
        document.child("testsuites").child("testsuite").find_node([](pugi::xml_node node) {
            return std::string(node.name()) == "failure";
        }).attribute("message").value();
    EXPECT_TRUE(contains(failure, "m/rtl\\u202Eevil.exe \\u0000|\\u0001|")) << failure;
    EXPECT_TRUE(contains(failure, "|\\u001F|\\u007F|\\u0080|") && contains(failure, "|\\u009F|\\u061C|\\u200E|"))
        << failure;
}

TEST_F(UnsafeNames, TextAndGithubShowEveryOneAsAnEscape) {
    // The workflow-command syntax has its own form for the line ends; every other control is escaped alike.
    const auto shownIn = [](const std::string& format) {
        const bool github = format == "github";
        return std::string("rtl\\u202Eevil.exe \\x00|\\x01|\\x02|\\x03|\\x04|\\x05|\\x06|\\x07|\\x08|\\t|") +
               (github ? "%0A" : "\\n") + "|\\x0B|\\x0C|" + (github ? "%0D" : "\\r") + "|\\x0E|";
    };
    for (const std::string format : {"text", "github"}) {
        const std::string out = report(format);
        EXPECT_EQ(rawUnsafe(out), "") << "raw in the " << format << " report";
        EXPECT_TRUE(contains(out, shownIn(format))) << out;
        EXPECT_TRUE(contains(out, "|\\x1F|\\x7F|\\u0080|")) << out;
        EXPECT_TRUE(contains(out, "|\\u009F|\\u061C|\\u200E|\\u200F|\\u202A|\\u202B|\\u202C|\\u202D|\\u202E|\\u2066|"
                                  "\\u2067|\\u2068|\\u2069|"))
            << out;
    }
}

TEST_F(UnsafeNames, StaleBaselineEntriesOnStandardErrorShowEveryOneAsAnEscape) {
    const std::string baseline = (folder_ / "baseline.json").string();
    const json entries{{"vkcheckBaseline", 1},
                       {"entries", json::array({{{"model", "m" + name_}, {"block", "m/gone " + name_},
                                                 {"resultId", "jc_0201_a" + name_}}})}};
    std::ofstream(baseline) << entries.dump();
    const auto run = vkcheck({"--baseline", baseline, "--verbose", model_});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "stale entry")) << run.err;
    EXPECT_EQ(rawUnsafe(run.err), "") << run.err;
    EXPECT_TRUE(contains(run.err, "block \"m/gone rtl\\u202Eevil.exe \\x00|")) << run.err;
}

}  // namespace
