/*
 * Answers a hover by finding the block whose name covers the position and listing its findings and
 * check errors as markdown. The position is resolved in the text of the line index, the one the
 * findings belong to, which is older than the client's text when that could not be read.
 */
#include "Hover.hpp"

#include <string>

#include "kxhost/Model.hpp"
#include "text/Text.hpp"

namespace vkcheck::lsp {

namespace {

/// A code span that holds `text` whatever backticks it has.
std::string codeSpan(const std::string& text) {
    // The fence is one backtick longer than the longest run inside: for a``b the longest run is 2,
    // so three backticks enclose it and none within can end the span.
    std::size_t run = 0, longest = 0;
    for (const char c : text) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const std::string fence(longest + 1, '`');
    return fence + " " + text + " " + fence;
}

Json positionJson(std::uint32_t line, std::uint32_t column) { return Json{{"line", line - 1}, {"character", column - 1}}; }

}  // namespace

Json hoverAt(const Document& document, Position position, const RuleLinks& links) {
    const serve::Workspace* workspace = document.workspace();
    const kxhost::LineIndex* index = document.lineIndex();
    if (!workspace || !index) return nullptr;
    std::size_t offset;
    try {
        offset = offsetIn(index->text(), position);
    } catch (const ChangeError&) {
        return nullptr;  // beyond the text the findings are of
    }
    const VKBlock* found = nullptr;
    workspace->model().forEachBlock([&](const VKBlock& block) {
        const kxhost::SourceSpan span = kxhost::nameSpan(block);
        // The span is half open, so the position just behind the last character no longer counts.
        // The walk visits all blocks, and the first match is kept.
        if (!found && !span.empty() && span.begin <= offset && offset < span.end) found = &block;
    });
    if (!found) return nullptr;

    std::string text = "**" + codeSpan(found->fullPath()) + "**\n";
    const auto* findings = workspace->findingsOf(found->getHandle());
    const auto* errors = workspace->errorsOf(found->getHandle());
    if (!findings && !errors) text += "\nNo findings.\n";
    if (findings) {
        for (const serve::Finding& finding : *findings) {
            const std::string& rule = finding.result->resultId();
            const std::string* link = links.linkOf(rule);
            text += "\n- " + (link ? "[" + codeSpan(rule) + "](" + *link + ")" : codeSpan(rule)) + ": " +
                    fl::i18n::to_string(finding.result->description());
            // Two spaces before the line break make a hard break in markdown, and the indent keeps
            // the action inside its list item.
            if (!finding.result->recAction().empty())
                text += "  \n  " + fl::i18n::to_string(finding.result->recAction());
        }
    }
    if (errors)
        for (const auto& failed : *errors)
            text += "\n- error in " + codeSpan(failed.failure.checkId) + ": " + failed.failure.message;

    Json answer{{"contents", Json{{"kind", "markdown"}, {"value", text + "\n"}}}};
    // The range is optional in a hover and is left out when the name cannot be located.
    if (const auto at = nameLocation(document, *found))
        answer["range"] = Json{{"start", positionJson(at->line, at->column)}, {"end", positionJson(at->endLine, at->endColumn)}};
    return answer;
}

}  // namespace vkcheck::lsp
