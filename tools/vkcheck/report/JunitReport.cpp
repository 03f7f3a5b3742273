#include "JunitReport.hpp"

#include <cstdio>
#include <set>
#include <sstream>

#include <pugixml.hpp>

#include "Escape.hpp"
#include "ReportChunks.hpp"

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

/// The counts of the model's suite, without building it: the totals stand in
/// the start tag of the whole document, before any suite. `violated`: violatedRules(report).
Counts suiteCounts(const ModelReport& report, const std::vector<Rule>& rules, const std::set<std::string>& violated) {
    Counts counts;
    if (!report.loadError.empty()) {
        counts.tests = counts.errors = 1;
        return counts;
    }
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

pugi::xml_node addCase(pugi::xml_node suite, const std::string& name, const std::string& classname,
                       const std::string& file) {
    auto testcase = suite.append_child("testcase");
    attribute(testcase, "name", name);
    attribute(testcase, "classname", classname);
    attribute(testcase, "file", file);
    return testcase;
}

pugi::xml_node startSuite(pugi::xml_node suites, const ModelReport& report) {
    auto suite = suites.append_child("testsuite");
    attribute(suite, "name", report.model ? report.model->name() : report.file);
    attribute(suite, "file", report.file);
    return suite;
}

/// A rule without findings is one passing (or, when this run does not drive
/// it, skipped) test case.
void addRuleCases(pugi::xml_node suite, const ModelReport& report, const std::vector<Rule>& rules,
                  const std::set<std::string>& violated) {
    for (const auto& rule : rules) {
        if (violated.count(rule.resultId)) continue;
        auto testcase = addCase(suite, rule.resultId, rule.guideline, report.file);
        if (!rule.driven)
            attribute(testcase.append_child("skipped"), "message",
                      "not driven in this run: the configuration or the rule selection leaves it out");
    }
}

void addViolationCase(pugi::xml_node suite, const kxhost::Violation& violation, const ModelReport& report) {
    const auto& detail = *violation.result;
    const std::string path = violationPath(violation, report);
    auto testcase = addCase(suite, detail.resultId() + ": " + path, guidelineOf(detail.checkId()), report.file);
    if (const auto at = violationLocation(violation)) attribute(testcase, "line", std::size_t{at->line});
    auto failure = testcase.append_child("failure");
    attribute(failure, "message", path + ": " + narrow(detail.description()));
    attribute(failure, "type", detail.resultId());
    std::string body = "block: " + path + "\n" + narrow(detail.description());
    for (const auto& detailText : {detail.statusText(), detail.recAction()})
        if (!detailText.empty()) body += "\n" + narrow(detailText);
    text(failure, body);
}

/// An error entry is a test case of its own.
void addErrorCases(pugi::xml_node suite, const ModelReport& report) {
    for (const auto& failure : report.errors) {
        const std::string label = checkLabel(failure.checkId, failure.subCheckId);
        auto testcase = addCase(suite, failure.block.empty() ? label : label + ": " + failure.block,
                                guidelineOf(failure.checkId), report.file);
        addError(testcase, failure.message, failure.block);
    }
}

/// One test case per finding, so that a consumer that keeps one result per
/// test case keeps them all, after the rules' and before the error entries'.
/// With `violations` false the findings are left out, for the caller to
/// print in their place.
void writeSuite(pugi::xml_node suites, const ModelReport& report, const std::vector<Rule>& rules,
                const std::set<std::string>& violated, const Counts& counts, bool violations) {
    auto suite = startSuite(suites, report);
    if (!report.loadError.empty()) {
        // The model could not be read: one test case that says where and why.
        addError(addCase(suite, "read model", "vkcheck", report.file), report.loadError, report.file);
    } else {
        addRuleCases(suite, report, rules, violated);
        if (violations)
            for (const auto& violation : report.result.violations) addViolationCase(suite, violation, report);
        else
            suite.append_child("placeholder");
        addErrorCases(suite, report);
    }
    setCounts(suite, counts);
}

/// pugixml's writer into a string.
class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& text) : text_(text) {}
    void write(const void* data, std::size_t size) override { text_.append(static_cast<const char*>(data), size); }

private:
    std::string& text_;
};

constexpr char kIndent[] = "  ";

/// `text` before and after the line of its one placeholder element.
std::pair<std::string, std::string> aroundPlaceholder(const std::string& text) {
    const std::string placeholder = "<placeholder />\n";
    const std::size_t at = text.find(placeholder);
    const std::size_t lineStart = text.rfind('\n', at) + 1;
    return {text.substr(0, lineStart), text.substr(at + placeholder.size())};
}

void print(pugi::xml_node node, std::string& text, unsigned depth) {
    StringWriter writer(text);
    node.print(writer, kIndent, pugi::format_indent, pugi::encoding_utf8, depth);
}

}  // namespace

void JunitReport::write(std::ostream& out, const RunReport& run) const {
    // pugixml writes whole documents: the head (declaration and the start tag
    // with the totals) comes from a document holding a placeholder suite, then
    // each model's suite on its own, its findings' test cases chunk by chunk
    // on the run's threads, in the bytes that saving one document of all
    // suites gives.
    Counts total;
    std::vector<std::set<std::string>> violated;
    std::vector<Counts> suiteTotals;
    for (const auto& report : run.models) {
        violated.push_back(violatedRules(report));
        const Counts& counts = suiteTotals.emplace_back(suiteCounts(report, run.rules, violated.back()));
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
        head.save(out, kIndent, pugi::format_indent, pugi::encoding_utf8);
        return;
    }
    suites.append_child("placeholder");
    std::ostringstream frame;
    head.save(frame, kIndent, pugi::format_indent, pugi::encoding_utf8);
    const auto [before, after] = aroundPlaceholder(frame.str());
    out << before;
    const auto chunks = findingChunks(run.models);
    std::string suiteEnd;  // of the model being written
    formatInOrder(
        chunks.size(), run.jobs,
        [&](std::size_t index, std::string& cases) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            if (chunk.last == chunk.first) return;
            pugi::xml_document document;
            auto suite = document.append_child("testsuite");
            for (std::size_t v = chunk.first; v < chunk.last; ++v)
                addViolationCase(suite, report.result.violations[v], report);
            for (const auto testcase : suite.children()) print(testcase, cases, 2);
        },
        [&](std::size_t index, const std::string& cases) {
            const auto& chunk = chunks[index];
            const auto& report = run.models[chunk.model];
            if (chunk.opensModel()) {
                // A suite with no finding may have no child at all: printed whole, as an empty element.
                const bool whole = cases.empty();
                pugi::xml_document document;
                auto holder = document.append_child("testsuites");
                writeSuite(holder, report, run.rules, violated[chunk.model], suiteTotals[chunk.model], whole);
                std::string text;
                print(holder.first_child(), text, 1);
                if (whole) {
                    out << text;
                    return;
                }
                auto [suiteStart, rest] = aroundPlaceholder(text);
                out << suiteStart;
                suiteEnd = std::move(rest);
            }
            out << cases;
            if (closesModel(chunk, run.models)) out << suiteEnd;
        });
    out << after;
}

}  // namespace vkcheck
