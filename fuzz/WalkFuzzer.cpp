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
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "DA/OnDemandService.hpp"
#include "Report.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Managers.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

[[noreturn]] void finding(const std::string& what, const std::string& text = {}) {
    std::fprintf(stderr, "fuzz_walk: %s\n%.2000s\n", what.c_str(), text.c_str());
    std::abort();
}

/// What every input runs against: the shipped catalogs, configuration, bundle and rule docs.
struct Installation {
    Installation() {
        const std::string resources = KX_RESOURCES_DIR;
        kxhost::CatalogStore::instance().loadDirectory(resources + "/catalogs");
        fl::i18n::KxLocale::setGlobal("en");
        defaultConfiguration = resources + "/config/default.json";
        kxhost::setInstallationRoot(resources + "/root");
        bundle = &runtime.install(KX_BUNDLE_FILE);
        bundle->getService<DA::OnDemandService>()->runOnDemand();
        if (edittimecheck::CheckManager::getInstance().registrations().empty()) finding("the bundle registered no check");
    }

    std::string defaultConfiguration;
    std::string docs = KX_SOURCE_DOCS_DIR;
    kxframework::BundleRuntime runtime;
    kxframework::Bundle* bundle = nullptr;
};

// Deliberately never destroyed: the checks' code lives in the bundle, and
// libFuzzer ends the process without unwinding.
Installation& installation() {
    static Installation* instance = new Installation;
    return *instance;
}

std::string report(const std::string& format, const vkcheck::RunReport& run) {
    std::ostringstream out;
    vkcheck::makeReportWriter(format)->write(out, run);
    return out.str();
}

void requireJson(const std::string& format, const std::string& text) {
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) finding(format + " report is not a JSON object", text);
}

void validateReports(const vkcheck::RunReport& run) {
    const std::string text = report("text", run);
    if (text.empty() || text.back() != '\n') finding("text report does not end in a line", text);

    const std::string json = report("json", run);
    requireJson("json", json);
    if (!nlohmann::json::parse(json).contains("summary")) finding("json report without summary", json);

    const std::string sarif = report("sarif", run);
    requireJson("sarif", sarif);
    const auto log = nlohmann::json::parse(sarif);
    if (log.value("version", "") != "2.1.0" || !log.contains("runs") || !log["runs"].is_array())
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Installation& shipped = installation();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view modelText = split == std::string_view::npos ? input : input.substr(split + 1);

    kxhost::clearConfigurations();
    try {
        if (split == std::string_view::npos) kxhost::loadConfigurationFile(shipped.defaultConfiguration);
        else kxhost::parseConfiguration(input.substr(0, split), "fuzz-config.json");
    } catch (const kxhost::HostError&) {
        return 0;
    }

    const auto& registrations = edittimecheck::CheckManager::getInstance().registrations();
    kxhost::CheckSession session(registrations, vkcheck::config::DEFAULT_CONFIG);
    vkcheck::RunReport run;
    run.rules = vkcheck::collectRules(registrations, session.leaves(), shipped.docs);
    for (const bool json : {false, true}) {
        std::ostringstream list;
        vkcheck::writeCheckList(list, registrations, session, run.rules, json);
        if (json) requireJson("check list", list.str());
    }

    vkcheck::ModelReport model;
    model.file = "fuzz.json";
    try {
        model.model = kxhost::parseModel(modelText, model.file);
    } catch (const kxhost::HostError& error) {
        model.loadError = error.what();
        run.failed = true;
    }
    if (model.model) {
        model.result = session.walk(*model.model);
        model.errors = session.setupErrors();
        model.errors.insert(model.errors.end(), model.result.errors.begin(), model.result.errors.end());
        validateErrors(model);
    }
    run.models.push_back(std::move(model));
    for (const auto& violation : run.models.front().result.violations)
        vkcheck::addRuleOfViolation(run.rules, violation, shipped.docs);
    validateReports(run);
    kxhost::clearConfigurations();
    return 0;
}
