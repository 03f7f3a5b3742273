#pragma once

// What textDocument/hover shows on a block's name: its full path and its
// findings, in markdown.

#include "Diagnostics.hpp"
#include "Document.hpp"

namespace vkcheck::lsp {

/// The hover of the block whose name stands at `position` of the document's
/// last read text; null when no block name stands there.
Json hoverAt(const Document& document, Position position, const RuleLinks& links);

}  // namespace vkcheck::lsp
