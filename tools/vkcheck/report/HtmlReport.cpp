/*
 * Writes a run as one HTML page that carries its style sheet, script and data within itself.
 * HtmlReport::write first goes through the models to collect the rules, docs and errors, then
 * prints the header, the summary table, the bar chart and the errors as plain markup. The findings
 * follow as JSON in a script element, for the page's script to show. Findings refer to models and
 * rules by index, so the indices must be settled before the first finding is written; `ruleIndex`
 * and the indexOf lambda in write keep those of the rules.
 */
#include "HtmlReport.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "Docs.hpp"
#include "Embedded.hpp"
#include "Escape.hpp"
#include "FindingJson.hpp"
#include "JsonStream.hpp"
#include "ReportChunks.hpp"
#include "Rules.hpp"
#include "Statistics.hpp"
#include "TextLayout.hpp"

namespace vkcheck {

namespace {

using Json = nlohmann::ordered_json;

// Compares the characters of the names, not the pointers. Entries with a null name are passed
// over, and an unknown name gives an empty text, so that the page is still written, with an empty
// element.
const char* asset(const char* name) {
    for (std::size_t i = 0; i < embedded::kHtmlAssetsCount; ++i)
        if (embedded::kHtmlAssets[i].name && std::string(name) == embedded::kHtmlAssets[i].name)
            return embedded::kHtmlAssets[i].text;
    return "";
}

// Any status other than 0 and 1 reads as a failed run.
std::string statusWord(int status) {
    switch (status) {
        case 0: return "0: no violation";
        case 1: return "1: violations found";
        default: return "2: the run failed";
    }
}

/// Horizontal bars, one per rule, longest first; the chart is part of the page, no script needed.
std::string barChart(const std::vector<RuleCount>& counts) {
    // Must come first: front() below is undefined on an empty vector.
    if (counts.empty()) return "<p class=\"none\">No violations.</p>\n";
    // The first count sets the scale, so `counts` must come sorted with the largest first; a
    // larger one further down would get a bar beyond the chart's bar area.
    const std::size_t top = counts.front().count;
    // The width is 110 + 360 + 70 = 540: labels on the left, bars in the middle, and room for the
    // number that stands right of the longest bar. Three rules give a height of 3 * 20 + 4 = 64.
    const int label = 110, bar = 360, row = 20, width = label + bar + 70;
    const int height = static_cast<int>(counts.size()) * row + 4;
    std::ostringstream svg;
    svg << "<svg class=\"chart\" role=\"img\" aria-label=\"Violations per rule\" xmlns=\"http://www.w3.org/2000/svg\" "
        << "width=\"" << width << "\" height=\"" << height << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n";
    int y = 2;
    for (const auto& entry : counts) {
        // Multiplies before the integer division, which would otherwise give 0 for each count
        // below `top`. With a top of 200, a count of 50 gets 360 * 50 / 200 = 90. With a top of
        // 1000, a count of 1 would come to 0 and is raised to 1, so that the bar stays visible.
        const int length = top ? std::max(1, static_cast<int>(bar * entry.count / top)) : 0;
        svg << "<g class=\"bar\" data-rule=\"" << escapeHtml(entry.resultId) << "\"><title>" << escapeHtml(entry.resultId)
            << ": " << entry.count << "</title>"
            << "<text x=\"" << label - 6 << "\" y=\"" << y + 14 << "\" text-anchor=\"end\">" << escapeHtml(entry.resultId)
            << "</text><rect x=\"" << label << "\" y=\"" << y + 3 << "\" width=\"" << length << "\" height=\"" << row - 6
            << "\" rx=\"2\"/><text class=\"count\" x=\"" << label + length + 6 << "\" y=\"" << y + 14 << "\">"
            << entry.count << "</text></g>\n";
        y += row;
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace

void HtmlReport::write(std::ostream& out, const RunReport& run) const {
    const Totals totals = totalsOf(run.models);
    const auto counts = ruleCounts(run);
    const int status = run.exitStatus();

    // Rules that the findings name, in the order of run.rules.
    std::map<std::string, std::size_t> ruleIndex;
    // Entries are only appended, so an index handed out by indexOf stays valid.
    Json rules = Json::array();
    Json docs = Json::object();  // guideline → its doc, shown in the page: it opens wherever the page is read
    // Returns the rule's index and, the first time a result ID is seen, adds its entry to `rules`
    // and its doc to `docs`. Because it changes shared state, the calls that can add a rule belong
    // in the single-threaded pass over the models.
    auto indexOf = [&](const std::string& resultId) {
        const auto found = ruleIndex.find(resultId);
        if (found != ruleIndex.end()) return found->second;
        const auto rule = std::find_if(run.rules.begin(), run.rules.end(),
                                       [&](const Rule& candidate) { return candidate.resultId == resultId; });
        // A result ID that run.rules does not know keeps this entry with empty texts, so that its
        // findings still have a rule to point to.
        Json entry{{"id", resultId}, {"guideline", ""}, {"checkId", ""}, {"summary", ""}, {"help", ""}, {"doc", ""}};
        if (rule != run.rules.end())
            entry = Json{{"id", rule->resultId},   {"guideline", rule->guideline}, {"checkId", rule->checkId},
                         {"summary", rule->shortDescription}, {"help", rule->help}, {"doc", ""}};
        if (rule != run.rules.end() && !rule->docPath.empty())
            if (const char* doc = docOf(rule->guideline)) {
                // The text is stored under the guideline and the rule keeps only that key, so
                // several rules of one guideline share a single copy.
                docs[rule->guideline] = doc;
                entry["doc"] = rule->guideline;
            }
        rules.push_back(std::move(entry));
        return ruleIndex[resultId] = rules.size() - 1;
    };

    // The models, the rules and the errors are few and kept; the findings are
    // written one by one into the data element at the end. The rules come in
    // the order the findings first name them.
    Json models = Json::array();
    Json errors = Json::array();
    for (std::size_t m = 0; m < run.models.size(); ++m) {
        const auto& report = run.models[m];
        // A load error is kept apart from report.errors and counts as one more error of the model.
        const std::size_t modelErrors = report.errors.size() + (report.loadError.empty() ? 0 : 1);
        models.push_back(Json{{"file", report.file},
                              {"name", report.model ? Json(report.model->name()) : Json(nullptr)},
                              {"blocks", report.result.blocks},
                              {"violations", report.result.violations.size()},
                              {"errors", modelErrors}});
        if (!report.loadError.empty()) {
            errors.push_back(Json{{"m", m}, {"block", ""}, {"check", "model"}, {"message", report.loadError}});
            // A model that was not read adds its one error and nothing else.
            continue;
        }
        // Called for its effect: it registers the rule of each violation, and the index is not
        // needed yet.
        for (const auto& violation : report.result.violations) indexOf(violation.result->resultId());
        for (const auto& failure : report.errors)
            errors.push_back(Json{{"m", m},
                                  {"block", failure.block},
                                  {"check", checkLabel(failure.checkId, failure.subCheckId)},
                                  {"message", failure.message}});
    }
    Json data;
    data["models"] = std::move(models);
    // `rules` is moved from here on, so indexOf may only look up IDs registered above; a new one
    // would land in the moved-from array and not in the data.
    data["rules"] = std::move(rules);
    const Json summary{{"models", totals.models},
                       {"blocks", totals.blocks},
                       {"violations", totals.violations},
                       {"errors", totals.errors},
                       {"exitStatus", status}};

    // The policy forbids all loading except inline styles, inline scripts and data: images.
    // Whatever the page needs must therefore stand in the page itself; a linked style sheet,
    // script or font would be blocked. The inline script permission also covers the onsubmit
    // attribute of the filter form.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
           "script-src 'unsafe-inline'; img-src data:\">\n"
        << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>vkcheck report</title>\n<style>\n"
        << asset("report.css") << "</style>\n</head>\n<body data-ready=\"0\">\n";

    // Header: the run.
    out << "<header>\n<h1>vkcheck report</h1>\n<p class=\"tool\">vkcheck " << escapeHtml(KX_VERSION) << "</p>\n"
        << "<dl class=\"run\">\n"
        << "<dt>Exit status</dt><dd id=\"exit-status\" class=\"status-" << status << "\">" << statusWord(status)
        << "</dd>\n"
        << "<dt>Violations</dt><dd id=\"total-violations\">" << totals.violations << "</dd>\n"
        << "<dt>Errors</dt><dd id=\"total-errors\">" << totals.errors << "</dd>\n"
        << "<dt>Blocks</dt><dd id=\"total-blocks\">" << totals.blocks << "</dd>\n"
        << "<dt>Configuration</dt><dd id=\"configuration\"><code>" << escapeHtml(run.configuration)
        << "</code>, type " << run.configurationType << "</dd>\n";
    // Shown only for a run with a baseline, so that a 0 here means that the baseline suppressed
    // nothing.
    if (run.baseline) out << "<dt>Suppressed by the baseline</dt><dd>" << run.suppressed << "</dd>\n";
    out << "</dl>\n<table class=\"models\" id=\"models\">\n<thead><tr><th>Model file</th><th>Name</th>"
           "<th class=\"num\">Blocks</th><th class=\"num\">Violations</th><th class=\"num\">Errors</th></tr></thead>\n<tbody>\n";
    // Reads the models from `data`, since the local array was moved there. A null name marks a
    // model that was not read; its placeholder is markup of our own and so bypasses escapeHtml.
    for (const auto& model : data["models"])
        out << "<tr><td><code>" << escapeHtml(model["file"].get<std::string>()) << "</code></td><td>"
            << (model["name"].is_null() ? std::string("<em>not read</em>") : escapeHtml(model["name"].get<std::string>()))
            << "</td><td class=\"num\">" << model["blocks"].get<std::size_t>() << "</td><td class=\"num\">"
            << model["violations"].get<std::size_t>() << "</td><td class=\"num\">" << model["errors"].get<std::size_t>()
            << "</td></tr>\n";
    out << "</tbody>\n</table>\n</header>\n<main>\n";

    // Summary per guideline and rule.
    std::map<std::string, std::size_t> perGuideline;
    for (const auto& entry : counts) perGuideline[entry.guideline] += entry.count;
    out << "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"summary\">\n"
        << "<table class=\"rules\" id=\"rule-table\">\n<thead><tr><th>Guideline</th><th>Rule</th><th>Summary</th>"
           "<th class=\"num\">Count</th><th class=\"num\">Share</th></tr></thead>\n<tbody>\n";
    std::vector<std::string> guidelines;
    // Collects each guideline once, in the order `counts` first names it, which settles ties in
    // the sort below.
    for (const auto& entry : counts)
        if (std::find(guidelines.begin(), guidelines.end(), entry.guideline) == guidelines.end())
            guidelines.push_back(entry.guideline);
    // Orders the guidelines by the sum of their rules, not by their largest rule. If one has a
    // rule with 7 violations and another has rules with 5 and 4, the second comes first with 9.
    // The stable sort leaves guidelines with equal sums in the order of `counts`.
    std::stable_sort(guidelines.begin(), guidelines.end(),
                     [&](const std::string& a, const std::string& b) { return perGuideline[a] > perGuideline[b]; });
    for (const auto& guideline : guidelines) {
        out << "<tr class=\"guideline\"><th colspan=\"3\"><a href=\"#rule=" << escapeHtml(guideline)
            << "\" data-rule=\"" << escapeHtml(guideline) << "\">" << escapeHtml(guideline) << "</a></th><td class=\"num\" "
            << "data-guideline-count=\"" << escapeHtml(guideline) << "\">" << perGuideline[guideline] << "</td><td></td></tr>\n";
        // Goes through all the counts again for each guideline, so that its rules keep the order
        // they have in `counts`.
        for (const auto& entry : counts) {
            if (entry.guideline != guideline) continue;
            // The rule is known by now, so this is a plain lookup of its entry, needed for the
            // summary text.
            const auto& rule = data["rules"][indexOf(entry.resultId)];
            out << "<tr class=\"rule\"><td></td><td><a href=\"#rule=" << escapeHtml(entry.resultId) << "\" data-rule=\""
                << escapeHtml(entry.resultId) << "\">" << escapeHtml(entry.resultId) << "</a></td><td>"
                << escapeHtml(rule["summary"].get<std::string>()) << "</td><td class=\"num\" data-rule-count=\""
                << escapeHtml(entry.resultId) << "\">" << entry.count << "</td><td class=\"num\">" << percent(entry.count, totals.violations)
                << "</td></tr>\n";
        }
    }
    out << "</tbody>\n</table>\n" << barChart(counts) << "</div>\n</section>\n";

    // Errors, few: written out in full.
    if (!errors.empty()) {
        // The section is left out when there are no errors. An entry's "m" is the model's index,
        // which leads back to the file name; an entry without a block also drops the colon before
        // it.
        out << "<section id=\"errors\">\n<h2>Errors</h2>\n<ul class=\"errors\">\n";
        for (const auto& error : errors)
            out << "<li><code>" << escapeHtml(data["models"][error["m"].get<std::size_t>()]["file"].get<std::string>())
                << "</code>" << (error["block"].get<std::string>().empty() ? "" : ": ")
                << escapeHtml(error["block"].get<std::string>()) << " <span class=\"id\">["
                << escapeHtml(error["check"].get<std::string>()) << "]</span> "
                << escapeHtml(error["message"].get<std::string>()) << "</li>\n";
        out << "</ul>\n</section>\n";
    }

    // Findings, rendered by the script.
    out << "<section id=\"findings-section\">\n<h2>Findings</h2>\n"
        << "<form class=\"filters\" id=\"filters\" onsubmit=\"return false\">\n"
        << "<label>Rule <select id=\"rule-filter\"><option value=\"\">all rules</option></select></label>\n"
        << "<label>Text <input id=\"text-filter\" type=\"search\" placeholder=\"block path or message\"></label>\n"
        << "<span class=\"shown\"><span id=\"shown-count\">" << totals.violations << "</span> of "
        << totals.violations << " shown</span>\n"
        << "</form>\n<nav class=\"pager\" id=\"pager-top\"></nav>\n"
        << "<div id=\"findings\"><noscript><p>The list of findings needs JavaScript; the summary above does "
           "not.</p></noscript></div>\n<nav class=\"pager\" id=\"pager-bottom\"></nav>\n</section>\n</main>\n";

    // A browser does not run a script element of this type; it only holds the text for the page's
    // script to read.
    out << "<script type=\"application/json\" id=\"report-data\">";
    {
        // Character references are not decoded inside a script element, so escapeHtml would alter
        // the texts here, while a raw closing tag in a text would end the element early. The
        // stream's script-safe mode is used instead. The enclosing block ends the stream's life
        // before the closing tag goes to `out`.
        JsonStream json(out, /*pretty=*/false, /*scriptSafe=*/true);
        json.beginObject();
        json.key("models");
        json.value(data["models"]);
        json.key("rules");
        json.value(data["rules"]);
        json.key("docs");
        // Holds the docs of the rules that findings name, not those of the whole catalog.
        json.value(docs);
        json.key("findings");
        json.beginArray();
        // Every rule a finding names is in ruleIndex by now: the threads only read it.
        writeViolationElements(
            json, run.models, run.jobs, /*pretty=*/false, /*scriptSafe=*/true,
            [&](JsonStream& part, std::size_t model, const kxhost::Violation& violation) {
                const auto& report = run.models[model];
                // at() and not operator[]: the latter may insert into the map, which must not
                // happen while several threads read it. A missing rule throws instead.
                part.value(htmlFindingJson(violation, model, ruleIndex.at(violation.result->resultId()),
                                           violationPath(violation, report), subsystemOf(violation, report)));
            });
        json.endArray();
        json.key("summary");
        json.value(summary);
        json.endObject();
    }
    // The script comes after the data element, so that the data is already in the document when
    // the script runs.
    out << "</script>\n"
        << "<script>\n" << asset("report.js") << "</script>\n</body>\n</html>\n";
}

}  // namespace vkcheck
