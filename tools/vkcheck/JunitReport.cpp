#include "JunitReport.hpp"

#include <cstdio>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "Terminal.hpp"

namespace vkcheck {

namespace {

/// XML 1.0 has no way to carry most control characters, not even as
/// references, and a report may be read on a terminal: they are shown as
/// \uXXXX, so that names stay distinguishable and cannot act on the terminal.
std::string xmlText(const std::string& text) { return escapeControlsAsUnicode(text); }

void attribute(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(xmlText(value).c_str());
}

void attribute(pugi::xml_node node, const char* name, std::size_t value) {
    node.append_attribute(name).set_value(static_cast<unsigned long long>(value));
}

void text(pugi::xml_node node, const std::string& value) { node.text().set(xmlText(value).c_str()); }

struct Counts {
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;
};

void setCounts(pugi::xml_node node, const Counts& counts) {
    attribute(node, "tests", counts.tests);
    attribute(node, "failures", counts.failures);
    attribute(node, "errors", counts.errors);
    attribute(node, "skipped", counts.skipped);
}

void addError(pugi::xml_node testcase, const std::string& message, const std::string& where) {
    auto error = testcase.append_child("error");
    attribute(error, "message", message);
    attribute(error, "type", "error");
    text(error, where.empty() ? message : where + ": " + message);
}

/// The rules that have at least one violation in the model: their findings
/// are their test cases.
std::set<std::string> violatedRules(const ModelReport& report) {
    std::set<std::string> ids;
    for (const auto& violation : report.result.violations) ids.insert(violation.result->resultId());
    return ids;
}

/// The counts writeSuite gives the model's suite, without building it: the
/// totals stand in the start tag of the whole document, before any suite.
Counts suiteCounts(const ModelReport& report, const std::vector<Rule>& rules) {
    Counts counts;
    if (!report.loadError.empty()) {
        counts.tests = counts.errors = 1;
        return counts;
    }
    const auto violated = violatedRules(report);
    for (const auto& rule : rules) {
        if (violated.count(rule.resultId)) continue;
        ++counts.tests;
        if (!rule.driven) ++counts.skipped;
    }
    counts.tests += report.result.violations.size() + report.errors.size();
    counts.failures = report.result.violations.size();
    counts.errors = report.errors.size();
    return counts;
}

/// One test case per finding, so that a consumer that keeps one result per
/// test case keeps them all; a rule without findings is one passing (or,
/// when this run does not drive it, skipped) test case; an error entry is a
/// test case of its own.
Counts writeSuite(pugi::xml_node suites, const ModelReport& report, const std::vector<Rule>& rules) {
    auto suite = suites.append_child("testsuite");
    Counts counts;
    attribute(suite, "name", report.model ? report.model->name() : report.file);
    attribute(suite, "file", report.file);
    auto addCase = [&](const std::string& name, const std::string& classname) {
        auto testcase = suite.append_child("testcase");
        attribute(testcase, "name", name);
        attribute(testcase, "classname", classname);
        attribute(testcase, "file", report.file);
        ++counts.tests;
        return testcase;
    };

    if (!report.loadError.empty()) {
        // The model could not be read: one test case that says where and why.
        addError(addCase("read model", "vkcheck"), report.loadError, report.file);
        counts.errors = 1;
        setCounts(suite, counts);
        return counts;
    }

    const auto violated = violatedRules(report);
    for (const auto& rule : rules) {
        if (violated.count(rule.resultId)) continue;
        auto testcase = addCase(rule.resultId, rule.guideline);
        if (!rule.driven) {
            attribute(testcase.append_child("skipped"), "message",
                      "not driven in this run: the configuration or the rule selection leaves it out");
            ++counts.skipped;
        }
    }

    for (const auto& violation : report.result.violations) {
        const auto& detail = *violation.result;
        const std::string path = violationPath(violation, report);
        auto testcase = addCase(detail.resultId() + ": " + path, guidelineOf(detail.checkId()));
        if (const auto at = violationLocation(violation)) attribute(testcase, "line", std::size_t{at->line});
        auto failure = testcase.append_child("failure");
        attribute(failure, "message", path + ": " + narrow(detail.description()));
        attribute(failure, "type", detail.resultId());
        std::string body = "block: " + path + "\n" + narrow(detail.description());
        for (const auto& detailText : {detail.statusText(), detail.recAction()})
            if (!detailText.empty()) body += "\n" + narrow(detailText);
        text(failure, body);
        ++counts.failures;
    }

    for (const auto& failure : report.errors) {
        const std::string label = checkLabel(failure.checkId, failure.subCheckId);
        auto testcase = addCase(failure.block.empty() ? label : label + ": " + failure.block, guidelineOf(failure.checkId));
        addError(testcase, failure.message, failure.block);
        ++counts.errors;
    }
    setCounts(suite, counts);
    return counts;
}

}  // namespace

void JunitReport::write(std::ostream& out, const RunReport& run) const {
    // pugixml writes whole documents: the head (declaration and the start tag
    // with the totals) comes from a document holding a placeholder suite, then
    // each model's suite is built and printed on its own, one model in memory
    // at a time, in the bytes that saving one document of all suites gives.
    Counts total;
    for (const auto& report : run.models) {
        const Counts counts = suiteCounts(report, run.rules);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.errors += counts.errors;
        total.skipped += counts.skipped;
    }
    pugi::xml_document head;
    auto declaration = head.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    auto suites = head.append_child("testsuites");
    attribute(suites, "name", "vkcheck");
    setCounts(suites, total);
    if (run.models.empty()) {
        head.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
        return;
    }
    suites.append_child("placeholder");
    std::ostringstream frame;
    head.save(frame, "  ", pugi::format_indent, pugi::encoding_utf8);
    const std::string text = frame.str();
    const std::string placeholder = "  <placeholder />\n";
    const std::size_t at = text.find(placeholder);
    out << text.substr(0, at);
    for (const auto& report : run.models) {
        pugi::xml_document document;
        auto holder = document.append_child("testsuites");
        writeSuite(holder, report, run.rules);
        holder.first_child().print(out, "  ", pugi::format_indent, pugi::encoding_utf8, 1);
    }
    out << text.substr(at + placeholder.size());
}

}  // namespace vkcheck
