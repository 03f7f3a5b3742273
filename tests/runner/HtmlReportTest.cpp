// The HTML report in headless Chromium: the page's script runs, and the DOM
// it leaves is compared with the JSON report of the same run.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/Runner.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kDemo = std::string(KX_SOURCE_DIR) + "/examples/demo/model.json";
const std::string kDemoConfig = std::string(KX_SOURCE_DIR) + "/examples/demo/config.json";
const fs::path kArtifacts = KXTEST_ARTIFACTS;

using kxtest::contains;
using kxtest::slurp;
using kxtest::vkcheck;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

/// A headless Chromium with a profile of its own, no network chatter, and
/// the sandbox off only for root, where it cannot start with it.
class Browser {
public:
    Browser() {
        profile_ = fs::temp_directory_path() / ("kxchromium-" + std::to_string(::getpid()));
        fs::create_directories(profile_);
    }
    ~Browser() {
        std::error_code ignored;
        fs::remove_all(profile_, ignored);
    }

    /// The DOM after the page's script ran, serialised.
    std::string dom(const std::string& url) const { return run({"--dump-dom", url}).out; }

    void screenshot(const std::string& url, const fs::path& png, const std::string& size = "1280,1600") const {
        run({"--screenshot=" + png.string(), "--window-size=" + size, "--hide-scrollbars", url});
    }

private:
    kxtest::ProcessResult run(std::vector<std::string> more) const {
        std::vector<std::string> arguments{"120",
                                           KXTEST_CHROMIUM,
                                           "--headless",
                                           "--disable-gpu",
                                           "--disable-quic",
                                           "--no-first-run",
                                           "--disable-background-networking",
                                           "--disable-component-update",
                                           "--disable-sync",
                                           "--user-data-dir=" + profile_.string(),
                                           "--virtual-time-budget=15000"};
        if (::geteuid() == 0) arguments.push_back("--no-sandbox");
        arguments.insert(arguments.end(), more.begin(), more.end());
        auto result = kxtest::runProcess(KXTEST_TIMEOUT, arguments);
        EXPECT_EQ(result.status, 0) << "chromium: " << result.err;
        return result;
    }
    fs::path profile_;
};

/// What the page shows, read from its serialised DOM.
struct Page {
    std::string dom;

    std::string byId(const std::string& id) const {
        std::smatch match;
        const std::regex pattern("id=\"" + id + "\"[^>]*>([^<]*)<");
        if (!std::regex_search(dom, match, pattern)) return "(no #" + id + ")";
        return match[1];
    }
    std::string bodyData(const std::string& name) const {
        std::smatch match;
        if (!std::regex_search(dom, match, std::regex("<body[^>]* data-" + name + "=\"([^\"]*)\""))) return {};
        return match[1];
    }
    std::size_t findings() const { return occurrences(dom, "<article class=\"finding\""); }
    std::size_t findingsOf(const std::string& rule) const {
        return occurrences(dom, "<article class=\"finding\" data-rule=\"" + rule + "\"");
    }
};

std::string fileUrl(const fs::path& file) { return "file://" + fs::absolute(file).lexically_normal().string(); }

class HtmlReport : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_FALSE(std::string(KXTEST_CHROMIUM).empty())
            << "chromium was not found when the build was configured; scripts/install-deps installs it";
        fs::create_directories(kArtifacts);
    }

    /// Writes the HTML and the JSON report of one run; answers the JSON report.
    json reports(const std::vector<std::string>& arguments, const std::string& name, int status) {
        html_ = kArtifacts / (name + ".html");
        std::vector<std::string> html{"--format", "html", "-o", html_.string()};
        html.insert(html.end(), arguments.begin(), arguments.end());
        const auto written = vkcheck(html);
        EXPECT_EQ(written.status, status) << written.err;
        std::vector<std::string> plain{"--format", "json"};
        plain.insert(plain.end(), arguments.begin(), arguments.end());
        const auto run = vkcheck(plain);
        EXPECT_EQ(run.status, status) << run.err;
        return json::parse(run.out);
    }

    Page load(const std::string& fragment = {}) const {
        return Page{browser_.dom(fileUrl(html_) + fragment)};
    }

    Browser browser_;
    fs::path html_;
};

std::map<std::string, std::size_t> countsPerRule(const json& report) {
    std::map<std::string, std::size_t> counts;
    for (const auto& model : report["models"])
        for (const auto& violation : model["violations"]) ++counts[violation["resultId"]];
    return counts;
}

TEST_F(HtmlReport, DemoReportShowsTheCountsOfTheJsonReportAndFilters) {
    const json report = reports({"--config", kDemoConfig, kDemo}, "demo-report", 1);
    const std::size_t total = report["summary"]["violations"];
    ASSERT_GT(total, 0u);

    // The file stands alone: no element that loads anything.
    const std::string file = slurp(html_);
    const std::string markup = file.substr(0, file.find("<script type=\"application/json\""));
    for (const char* loader : {"<link", " src=", "@import", "url(", "<iframe"})
        EXPECT_FALSE(contains(markup, loader)) << loader;
    EXPECT_TRUE(contains(file, "Content-Security-Policy\" content=\"default-src 'none'"));

    const Page page = load();
    ASSERT_EQ(page.bodyData("ready"), "1") << "the page's script did not run:\n" << page.dom.substr(0, 2000);
    EXPECT_EQ(page.byId("total-violations"), std::to_string(total));
    EXPECT_EQ(page.byId("total-blocks"), std::to_string(report["summary"]["blocks"].get<std::size_t>()));
    EXPECT_EQ(page.byId("total-errors"), "0");
    EXPECT_EQ(page.byId("exit-status"), "1: violations found");
    EXPECT_EQ(page.byId("shown-count"), std::to_string(total));
    EXPECT_EQ(page.findings(), std::min<std::size_t>(total, 100));
    EXPECT_TRUE(contains(page.dom, "<h3 class=\"model\">" + kDemo + " \u2014 demo</h3>")) << "grouped by model";
    EXPECT_TRUE(contains(page.dom, "<h4 class=\"subsystem\">demo/Controller</h4>")) << "grouped by subsystem";
    EXPECT_TRUE(contains(page.dom, "<svg class=\"chart\"")) << "the bar chart";
    // The doc of each rule is in the page, so it opens wherever the page is read; no
    // link to a file of the machine that made it.
    EXPECT_TRUE(contains(page.dom, "<summary>Doc of jc_0211</summary><pre class=\"doc-text\"># ")) << "the doc";
    EXPECT_FALSE(contains(file, "file://")) << "no path of this machine";
    // The block's place in the file beside its path.
    EXPECT_TRUE(contains(page.dom, "<span class=\"line\">" + kDemo + ":23:19</span>")) << "line and column";

    // The summary table counts each rule as the JSON report does.
    const auto counts = countsPerRule(report);
    for (const auto& [rule, count] : counts) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(page.dom, match, std::regex("data-rule-count=\"" + rule + "\">(\\d+)<"))) << rule;
        EXPECT_EQ(std::stoul(match[1]), count) << rule;
        EXPECT_EQ(page.findingsOf(rule), count) << rule;
    }

    // A rule filter from the URL narrows the list to that rule.
    const std::string rule = counts.begin()->first;
    const Page filtered = load("#rule=" + rule);
    EXPECT_EQ(filtered.byId("shown-count"), std::to_string(counts.at(rule)));
    EXPECT_EQ(filtered.findings(), counts.at(rule));
    EXPECT_EQ(filtered.findingsOf(rule), counts.at(rule));

    // A guideline takes in all its rules.
    std::size_t naming = 0;
    for (const auto& [id, count] : counts)
        if (id.rfind("jc_0211_", 0) == 0) naming += count;
    ASSERT_GT(naming, 1u);
    EXPECT_EQ(load("#rule=jc_0211").byId("shown-count"), std::to_string(naming));

    // A text filter matches paths and messages, whatever their case.
    std::size_t torque = 0;
    for (const auto& violation : report["models"][0]["violations"]) {
        std::string text = violation["block"].get<std::string>() + "\n" + violation["description"].get<std::string>();
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (contains(text, "torque")) ++torque;
    }
    ASSERT_GT(torque, 0u);
    ASSERT_LT(torque, total);
    const Page searched = load("#q=TORQUE");
    EXPECT_EQ(searched.byId("shown-count"), std::to_string(torque));
    EXPECT_EQ(searched.findings(), torque);

    // The screenshot of the report, kept in the build tree.
    const fs::path png = kArtifacts / "demo-report.png";
    fs::remove(png);
    browser_.screenshot(fileUrl(html_), png);
    const std::string image = slurp(png);
    ASSERT_GT(image.size(), 10000u) << png;
    EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(HtmlReport, ThousandsOfFindingsArePagedNotAllInTheDom) {
    // A generated model: 40 subsystems of 100 blocks, each name breaking jc_0231_e.
    const fs::path model = kArtifacts / "generated-model.json";
    {
        json blocks = json::array();
        for (int s = 0; s < 40; ++s) {
            json children = json::array();
            for (int b = 0; b < 100; ++b)
                children.push_back(json{{"name", "gain__" + std::to_string(b)}, {"type", "Gain"}, {"typeCode", 12}});
            blocks.push_back(json{{"name", "Sub" + std::to_string(s)}, {"type", "Subsystem"}, {"typeCode", 139},
                                  {"blocks", std::move(children)}});
        }
        std::ofstream(model) << json{{"name", "generated"}, {"blocks", std::move(blocks)}}.dump();
    }
    const json report = reports({model.string()}, "generated-report", 1);
    const std::size_t total = report["summary"]["violations"];
    ASSERT_GE(total, 4000u);
    const auto counts = countsPerRule(report);
    ASSERT_EQ(counts.at("jc_0231_e"), 4000u);

    const Page page = load();
    ASSERT_EQ(page.bodyData("ready"), "1");
    EXPECT_EQ(page.byId("total-violations"), std::to_string(total));
    EXPECT_EQ(page.byId("shown-count"), std::to_string(total));
    EXPECT_EQ(page.findings(), 100u) << "one page of findings in the DOM";
    EXPECT_EQ(page.bodyData("pages"), std::to_string((total + 99) / 100));

    const Page third = load("#rule=jc_0231_e&page=3");
    EXPECT_EQ(third.byId("shown-count"), "4000");
    EXPECT_EQ(third.bodyData("page"), "3");
    EXPECT_EQ(third.bodyData("pages"), "40");
    EXPECT_EQ(third.findingsOf("jc_0231_e"), 100u);
    // Page 3 of a list grouped by subsystem in walk order holds the third subsystem.
    EXPECT_TRUE(contains(third.dom, "<h4 class=\"subsystem\">generated/Sub10</h4>")) << "sorted by subsystem name";

    const Page one = load("#q=generated/sub7/gain__42");
    EXPECT_EQ(one.byId("shown-count"), "1");
    EXPECT_EQ(one.findings(), 1u);

    browser_.screenshot(fileUrl(html_) + "#rule=jc_0231_e", kArtifacts / "generated-report.png");
    EXPECT_TRUE(fs::exists(kArtifacts / "generated-report.png"));
}

TEST_F(HtmlReport, HostileNamesStayText) {
    const json report = reports({std::string(KX_FIXTURES_DIR) + "/runner/html_hostile.json"}, "hostile-report", 1);
    const std::string file = slurp(html_);
    // Only the page's own two script elements open and close.
    EXPECT_EQ(occurrences(file, "<script"), 2u);
    EXPECT_EQ(occurrences(file, "</script>"), 2u);

    const Page page = load();
    ASSERT_EQ(page.bodyData("ready"), "1");
    EXPECT_TRUE(contains(page.dom, "<title>vkcheck report</title>")) << "a name's script ran";
    EXPECT_FALSE(contains(page.dom, "<img")) << "a name became an element";
    EXPECT_FALSE(contains(page.dom, "<b>bold")) << "a name became an element";
    EXPECT_EQ(page.byId("total-violations"), std::to_string(report["summary"]["violations"].get<std::size_t>()));
    // The names are there, as text, in the list and in the header.
    EXPECT_TRUE(contains(page.dom, "<span class=\"path\">hostile&lt;/script&gt;&lt;script&gt;document.title='pwned'"
                                   "&lt;/script&gt;/&lt;/script&gt;&lt;img src=x onerror=\"document.title='pwned'\"&gt;"
                                   "</span>"))
        << page.dom;
    EXPECT_TRUE(contains(page.dom, "Sub&lt;b&gt;bold&lt;/b&gt;&amp;amp;/&lt;script&gt;"));
    EXPECT_TRUE(contains(page.dom, "<td>hostile&lt;/script&gt;&lt;script&gt;"));
}

TEST_F(HtmlReport, ControlAndBidirectionalCharactersAreShownAsEscapes) {
    // "rtl", RIGHT-TO-LEFT OVERRIDE, "evil.exe" would read as "rtlexe.live"; ESC and a C1 control would vanish.
    const std::string name = "rtl\xE2\x80\xAE" "evil.exe\x1B[2J\xC2\x9B\xE2\x81\xA6";
    const json blocks = json::array({{{"name", name}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", json::array()}}});
    const fs::path model = kArtifacts / "bidi-model.json";
    std::ofstream(model) << json{{"name", "m" + name}, {"blocks", blocks}}.dump();
    reports({model.string()}, "bidi-report", 1);

    const Page page = load();
    ASSERT_EQ(page.bodyData("ready"), "1");
    const std::string shown = "rtl\\u202Eevil.exe\\x1B[2J\\u009B\\u2066";
    // In the list the script renders, and in the header the report writes.
    EXPECT_TRUE(contains(page.dom, "<span class=\"path\">m" + shown + "/" + shown + "</span>")) << page.dom;
    EXPECT_TRUE(contains(page.dom, "<td>m" + shown + "</td>")) << page.dom;
    for (const std::string raw : {"\xE2\x80\xAE", "\x1B", "\xC2\x9B", "\xE2\x81\xA6"})
        EXPECT_FALSE(contains(page.dom, raw)) << "raw in the rendered page";
}

}  // namespace
