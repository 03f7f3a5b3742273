#pragma once

// What a document's findings look like to an editor: publishDiagnostics
// notifications, one diagnostic per finding on its block's name and one per
// error entry, and where each rule's doc is.

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Document.hpp"
#include "report/JsonStream.hpp"
#include "report/Rules.hpp"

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

/// The JSON text of each finding's diagnostic but its range, kept from one
/// publication to the next: a finding carried over keeps its result, whose
/// texts do not change, and a document of 10^5 blocks has some 5*10^4
/// diagnostics to publish after every change.
class DiagnosticTexts {
public:
    DiagnosticTexts();
    ~DiagnosticTexts();
    /// `,"severity":…,"message":…}`: the members after the range (the message the description, the
    /// status text and the recommended action, one a line), with the rule's link of `links`.
    std::string_view text(const resultdetail::ResultDetailPtr& result, const RuleLinks& links);
    /// Drops the texts not asked for since the last sweep.
    void sweep();

private:
    struct Entry {
        resultdetail::ResultDetailPtr result;  // held, so that no other result takes its address
        std::string text;
        bool used = true;
    };
    std::unordered_map<const resultdetail::ResultDetail*, Entry> entries_;
    std::ostringstream buffer_;
    std::unique_ptr<JsonStream> out_;
};

/// Where a block's name stands in the document's last read text (lines and
/// columns from 1); nothing when the block has no name span there.
std::optional<kxhost::SourceLocation> nameLocation(const Document& document, const VKBlock& block);

/// The textDocument/publishDiagnostics notification of the document.
std::string publishDiagnostics(const Document& document, const RuleLinks& links, DiagnosticTexts& texts);
/// The notification that clears a document's diagnostics.
std::string clearDiagnostics(const std::string& uri);

}  // namespace vkcheck::lsp
