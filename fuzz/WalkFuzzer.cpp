// The whole run on a model (and a configuration) read from the input: the
// walk with the shipped bundle's checks, their diagnostics and help, the check
// list and every report format. Nothing may crash; every report must be
// well-formed in its format, and every error entry must name its check and,
// when it is about a block, a block of the model.
//
// Input: CONFIGURATION '\0' MODEL, or a MODEL alone (the shipped configuration,
// every rule on). JSON holds no raw NUL, so the split is unambiguous.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "environment/CheckEnvironment.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "report/CheckList.hpp"
#include "report/Report.hpp"
#include "report/ReportFormats.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

[[noreturn]] void finding(const std::string& what, const std::string& text = {}) {
    std::fprintf(stderr, "fuzz_walk: %s\n%.2000s\n", what.c_str(), text.c_str());
    std::abort();
}

vkcheck::EnvironmentOptions shipped() { return vkcheck::EnvironmentOptions::shipped(KX_RESOURCES_DIR, KX_BUNDLE_FILE); }

/// What every input runs against: the shipped catalogs, configuration and bundle
/// (opening fails loudly when the bundle registers no check). Deliberately never
/// destroyed: the checks' code lives in the bundle, and libFuzzer ends the
/// process without unwinding.
vkcheck::CheckEnvironment& installation() {
    static vkcheck::CheckEnvironment* instance = new vkcheck::CheckEnvironment(shipped());
    return *instance;
}

std::string report(const std::string& format, const vkcheck::RunReport& run) {
    std::ostringstream out;
    vkcheck::makeReportWriter(format)->write(out, run);
    return out.str();
}

// Checks the syntax alone where no member is looked at: no document is built.
void requireJson(const std::string& format, const std::string& text) {
    if (!nlohmann::json::accept(text)) finding(format + " report is not JSON", text);
}

/// The members of a JSON object document, read without building it: each
/// top-level key with the kind of its value, and the value when it is a string.
class TopLevelMembers : public nlohmann::json_sax<nlohmann::json> {
public:
    struct Member {
        nlohmann::json::value_t kind = nlohmann::json::value_t::null;
        std::string text;
    };

    std::map<std::string, Member> members;
    bool isObject = false;

    bool null() override { return value(nlohmann::json::value_t::null); }
    bool boolean(bool) override { return value(nlohmann::json::value_t::boolean); }
    bool number_integer(number_integer_t) override { return value(nlohmann::json::value_t::number_integer); }
    bool number_unsigned(number_unsigned_t) override { return value(nlohmann::json::value_t::number_unsigned); }
    bool number_float(number_float_t, const string_t&) override { return value(nlohmann::json::value_t::number_float); }
    bool string(string_t& text) override {
        if (depth_ == 1) members[key_].text = text;
        return value(nlohmann::json::value_t::string);
    }
    bool binary(binary_t&) override { return value(nlohmann::json::value_t::binary); }
    bool start_object(std::size_t) override { return open(nlohmann::json::value_t::object); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(nlohmann::json::value_t::array); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    bool value(nlohmann::json::value_t kind) {
        if (depth_ == 1) members[key_].kind = kind;
        return true;
    }
    bool open(nlohmann::json::value_t kind) {
        if (depth_ == 0) isObject = kind == nlohmann::json::value_t::object;
        else value(kind);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::string key_;
};

TopLevelMembers requireObject(const std::string& format, const std::string& text) {
    TopLevelMembers document;
    if (!nlohmann::json::sax_parse(text, &document) || !document.isObject)
        finding(format + " report is not a JSON object", text);
    return document;
}

void validateReports(const vkcheck::RunReport& run) {
    const std::string text = report("text", run);
    if (text.empty() || text.back() != '\n') finding("text report does not end in a line", text);

    const std::string json = report("json", run);
    if (!requireObject("json", json).members.count("summary")) finding("json report without summary", json);

    const std::string sarif = report("sarif", run);
    const auto log = requireObject("sarif", sarif).members;
    const auto version = log.find("version");
    const auto runs = log.find("runs");
    if (version == log.end() || version->second.text != "2.1.0" || runs == log.end() ||
        runs->second.kind != nlohmann::json::value_t::array)
        finding("sarif report is not a SARIF 2.1.0 log", sarif);

    const std::string junit = report("junit", run);
    pugi::xml_document xml;
    if (!xml.load_string(junit.c_str()) || !xml.child("testsuites")) finding("junit report is not a test suite", junit);

    // The page's data must stay one script element that parses: a name may not close it.
    const std::string html = report("html", run);
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const auto begin = html.find(open);
    const auto end = begin == std::string::npos ? begin : html.find("</script>", begin);
    if (html.rfind("<!DOCTYPE html>", 0) != 0 || end == std::string::npos) finding("html report is not a page", html);
    requireJson("html data", html.substr(begin + open.size(), end - begin - open.size()));

    const std::string github = report("github", run);
    std::istringstream lines(github);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("::", 0) != 0) finding("github report line is not a workflow command", line);
}

void validateErrors(const vkcheck::ModelReport& report) {
    std::set<std::string> paths;
    report.model->forEachBlock([&](const VKBlock& block) { paths.insert(block.fullPath()); });
    for (const kxhost::CheckFailure& failure : report.errors) {
        if (failure.checkId.empty() || failure.message.empty()) finding("error entry without check or message");
        if (!failure.block.empty() && !paths.count(failure.block))
            finding("error entry names no block of the model", failure.block);
    }
    for (const kxhost::Violation& violation : report.result.violations) {
        if (!violation.result) finding("violation without a record");
        if (violation.diagnosticJSON.empty()) continue;
        const std::string diagnostic = fl::i18n::to_string(violation.diagnosticJSON);
        if (nlohmann::json::parse(diagnostic, nullptr, false).is_discarded())
            finding("diagnostic is not JSON", diagnostic);
    }
}

/// What depends on the configuration alone: the prepared checks (the
/// environment's session), their rules and the check list. Kept while
/// consecutive inputs carry the same configuration (libFuzzer mutates one input
/// several times in a row, most often outside it), as the runner keeps one
/// session for all its models.
struct Prepared {
    explicit Prepared(std::optional<std::string_view> configuration, const vkcheck::CheckEnvironment& installed)
        : configuration(configuration), rules(installed.rules()) {
        for (const bool json : {false, true}) {
            std::ostringstream list;
            vkcheck::writeCheckList(list, installed.registrations(), installed.session(), rules, json);
            if (json) requireJson("check list", list.str());
        }
    }

    std::optional<std::string> configuration;  // the input's text; none for the shipped one
    std::vector<vkcheck::Rule> rules;
};

/// The prepared state for this configuration: kept from the last input, or
/// made afresh; null when the configuration is refused, which leaves the
/// last one in place.
const Prepared* prepare(vkcheck::CheckEnvironment& installed, std::optional<std::string_view> configuration) {
    static std::unique_ptr<Prepared> last =
        std::make_unique<Prepared>(std::nullopt, installed);  // the environment opens with the shipped one
    if (last->configuration == configuration) return last.get();
    vkcheck::ConfigurationSource source = shipped().configuration;
    if (configuration) source = {"fuzz-config.json", std::string(*configuration)};
    try {
        installed.reconfigure(source, vkcheck::config::DEFAULT_CONFIG);
    } catch (const vkcheck::EnvironmentError& refused) {
        // The reader's HostError, or the type the configuration lacks; anything else is a finding.
        try {
            std::rethrow_if_nested(refused);
        } catch (const std::runtime_error&) {
        }
        return nullptr;
    }
    last = std::make_unique<Prepared>(configuration, installed);
    return last.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vkcheck::CheckEnvironment& installed = installation();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const bool hasConfiguration = split != std::string_view::npos;
    const std::string_view modelText = hasConfiguration ? input.substr(split + 1) : input;
    const Prepared* prepared =
        prepare(installed, hasConfiguration ? std::optional<std::string_view>(input.substr(0, split)) : std::nullopt);
    if (!prepared) return 0;

    vkcheck::RunReport run;
    run.rules = prepared->rules;
    vkcheck::ModelReport model;
    model.file = "fuzz.json";
    try {
        model.model = kxhost::parseModel(modelText, model.file);
    } catch (const kxhost::HostError& error) {
        model.loadError = error.what();
        run.failed = true;
    }
    if (model.model) {
        model.result = installed.session().walk(*model.model);
        model.errors = installed.session().setupErrors();
        model.errors.insert(model.errors.end(), model.result.errors.begin(), model.result.errors.end());
        validateErrors(model);
    }
    run.models.push_back(std::move(model));
    vkcheck::addRulesOfViolations(run.rules, run.models.front().result.violations);
    validateReports(run);
    return 0;
}
