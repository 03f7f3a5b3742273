/*
 * Turns violations and model results into the paths, messages, totals and exit status that the
 * report formats share. A violation without a block is reported under the model's name, so
 * violationPath and subsystemOf then read report.model, which must not be null. The exit status
 * builds on totalsOf, which counts afresh on every call.
 */
#include "Report.hpp"

#include <filesystem>
#include <system_error>

#include "text/Text.hpp"

namespace vkcheck {

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

std::string violationPath(const kxhost::Violation& violation, const ModelReport& report) {
    return violation.block ? violation.block->fullPath() : report.model->name();
}

std::optional<kxhost::SourceLocation> violationLocation(const kxhost::Violation& violation) {
    if (!violation.block) return std::nullopt;
    return kxhost::locationOf(*violation.block);
}

std::string checkLabel(const std::string& checkId, const std::string& subCheckId) {
    return subCheckId.empty() ? checkId : checkId + "/" + subCheckId;
}

std::string violationMessage(const kxhost::Violation& violation) {
    std::string text = narrow(violation.result->description());
    const std::string action = narrow(violation.result->recAction());
    // The space goes in only between two non-empty parts, so an action without a description has
    // no leading blank.
    if (!action.empty()) text += (text.empty() ? "" : " ") + action;
    return text;
}

std::string reportedPath(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path here = fs::current_path(error);
    const fs::path absolute = fs::absolute(file, error).lexically_normal();
    if (!here.empty()) {
        const fs::path relative = absolute.lexically_relative(here);
        // The first component is compared whole: from /w, /w/a/m becomes a/m, while /x/m gives
        // ../x/m and stays absolute. A folder named "..a" still counts as inside.
        if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    }
    return absolute.generic_string();
}

ReportWriter::~ReportWriter() = default;

Totals totalsOf(const std::vector<ModelReport>& reports) {
    Totals totals;
    for (const auto& report : reports) {
        ++totals.models;
        // An unreadable model still counts as a model, and its load error adds one to whatever
        // report.errors holds.
        if (!report.loadError.empty()) ++totals.errors;
        totals.blocks += report.result.blocks;
        totals.violations += report.result.violations.size();
        totals.errors += report.errors.size();
    }
    return totals;
}

int RunReport::exitStatus() const {
    // Failure outranks violations. Error entries alone do not change the status here; only the
    // flag does.
    if (failed) return 2;
    return totalsOf(models).violations > 0 ? 1 : 0;
}

std::string subsystemOf(const kxhost::Violation& violation, const ModelReport& report) {
    if (violation.block && violation.block->parent()) return violation.block->parent()->fullPath();
    return report.model->name();
}

const char* toolVersion() { return KX_VERSION; }

JsonStream::Json shareJson(const ShareRecord& share) {
    return JsonStream::Json{{"index", share.index}, {"count", share.count}, {"files", share.files}};
}

}  // namespace vkcheck
