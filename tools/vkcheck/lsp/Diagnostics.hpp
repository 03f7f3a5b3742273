#pragma once

// What a document's findings look like to an editor: publishDiagnostics
// notifications, one diagnostic per finding on its block's name and one per
// error entry, and where each rule's doc is.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Document.hpp"
#include "Rules.hpp"

namespace vkcheck::lsp {

/// The doc of each rule as a link: below `docBaseUrl` when one is given, else
/// a file URI into the docs folder.
class RuleLinks {
public:
    void reset(const std::vector<Rule>& rules, const std::string& docsFolder, const std::string& docBaseUrl);
    /// The link of a result ID; null when the rule has no doc.
    const std::string* linkOf(const std::string& resultId) const;

private:
    std::unordered_map<std::string, std::string> links_;
};

/// Where a block's name stands in the document's last read text (lines and
/// columns from 1); nothing when the block has no name span there.
std::optional<kxhost::SourceLocation> nameLocation(const Document& document, const VKBlock& block);

/// The textDocument/publishDiagnostics notification of the document.
std::string publishDiagnostics(const Document& document, const RuleLinks& links);
/// The notification that clears a document's diagnostics.
std::string clearDiagnostics(const std::string& uri);

}  // namespace vkcheck::lsp
