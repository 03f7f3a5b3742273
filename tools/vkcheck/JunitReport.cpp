#include "JunitReport.hpp"

#include <cstdio>
#include <map>

#include <pugixml.hpp>

namespace vkcheck {

namespace {

/// XML 1.0 has no way to carry most control characters, not even as
/// references, and a report may be read on a terminal: every control
/// character but the line feed (C0, DEL, C1) is shown as \uXXXX, so that
/// names stay distinguishable and cannot act on the terminal.
std::string xmlText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", c1 ? static_cast<unsigned char>(text[i + 1]) : c);
            shown += buffer;
            if (c1) ++i;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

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

Counts writeSuite(pugi::xml_node suites, const ModelReport& report, const std::vector<Rule>& rules) {
    auto suite = suites.append_child("testsuite");
    Counts counts;
    attribute(suite, "name", report.model ? report.model->name() : report.file);
    attribute(suite, "file", report.file);

    if (!report.loadError.empty()) {
        // The model could not be read: one test case that says where and why.
        auto testcase = suite.append_child("testcase");
        attribute(testcase, "name", "read model");
        attribute(testcase, "classname", "vkcheck");
        attribute(testcase, "file", report.file);
        addError(testcase, report.loadError, report.file);
        counts.tests = counts.errors = 1;
        setCounts(suite, counts);
        return counts;
    }

    std::map<std::string, pugi::xml_node> caseOf;  // result ID → its test case
    auto addCase = [&](const std::string& name, const std::string& checkId) {
        auto testcase = suite.append_child("testcase");
        attribute(testcase, "name", name);
        attribute(testcase, "classname", checkId);
        attribute(testcase, "file", report.file);
        ++counts.tests;
        return testcase;
    };
    for (const auto& rule : rules) {
        auto testcase = addCase(rule.resultId, rule.checkId);
        caseOf.emplace(rule.resultId, testcase);
        if (!rule.driven) {
            attribute(testcase.append_child("skipped"), "message",
                      "not driven in this run: the configuration or the rule selection leaves it out");
            ++counts.skipped;
        }
    }

    std::map<std::string, bool> failed;
    for (const auto& violation : report.result.violations) {
        const auto& detail = *violation.result;
        auto found = caseOf.find(detail.resultId());
        pugi::xml_node testcase =
            found != caseOf.end() ? found->second : caseOf.emplace(detail.resultId(), addCase(detail.resultId(), detail.checkId())).first->second;
        const std::string path = violationPath(violation, report);
        auto failure = testcase.append_child("failure");
        attribute(failure, "message", path + ": " + narrow(detail.description()));
        attribute(failure, "type", detail.resultId());
        std::string body = "block: " + path + "\n" + narrow(detail.description());
        for (const auto& detailText : {detail.statusText(), detail.recAction()})
            if (!detailText.empty()) body += "\n" + narrow(detailText);
        text(failure, body);
        if (!failed[detail.resultId()]) {
            failed[detail.resultId()] = true;
            ++counts.failures;
        }
    }

    for (const auto& failure : report.errors) {
        // The error belongs to the test cases of the check that raised it.
        pugi::xml_node testcase;
        for (const auto& rule : rules)
            if (rule.checkId == failure.checkId && (failure.subCheckId.empty() || rule.subCheckId == failure.subCheckId)) {
                testcase = caseOf[rule.resultId];
                break;
            }
        const std::string label = checkLabel(failure.checkId, failure.subCheckId);
        if (!testcase) testcase = addCase(label, failure.checkId);
        addError(testcase, failure.message, failure.block);
        ++counts.errors;
    }
    setCounts(suite, counts);
    return counts;
}

}  // namespace

void JunitReport::write(std::ostream& out, const RunReport& run) const {
    pugi::xml_document document;
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version").set_value("1.0");
    declaration.append_attribute("encoding").set_value("UTF-8");
    auto suites = document.append_child("testsuites");
    attribute(suites, "name", "vkcheck");
    Counts total;
    for (const auto& report : run.models) {
        const Counts counts = writeSuite(suites, report, run.rules);
        total.tests += counts.tests;
        total.failures += counts.failures;
        total.errors += counts.errors;
        total.skipped += counts.skipped;
    }
    setCounts(suites, total);
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
}

}  // namespace vkcheck
