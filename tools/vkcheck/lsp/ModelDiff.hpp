#pragma once

// The difference between the model held for a document and a new reading of
// its text, as the model edits of `model/edit` (docs/serve.md): the server's
// one incremental path then re-checks only what those edits can affect.

#include <optional>

#include "kxhost/Model.hpp"
#include "serve/Workspace.hpp"

namespace vkcheck::lsp {

using serve::Json;

/// The edits that make `held` the model `parsed` is, naming held blocks by
/// handle. Blocks pair up by place: siblings as many as before pair one to
/// one; else the leading and trailing runs of the same names do, and the
/// blocks between them are removed and added. A paired block of another type
/// or kind is replaced with its subtree; else its name, parameters, graphics,
/// port and compiled types are edited in place. Nothing when the models'
/// names differ: the document is read anew.
std::optional<Json> editsBetween(const kxhost::Model& held, const kxhost::Model& parsed);

}  // namespace vkcheck::lsp
