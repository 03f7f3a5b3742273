#pragma once

// The first pass over a manifest's text, before any tree is built from it: it
// refuses text that is not JSON and nesting deeper than
// BundleManifest::kMaxDepth. The JSON library builds and destroys a tree
// without recursion, but the steps after it recurse as deep as the tree
// (writing a property's value as text), so a deep enough manifest would
// overflow the stack there.

#include <string>

namespace kxframework {

/// Throws a BundleError naming the bundle file and the place: the line and
/// column of a syntax error, the key path of the value nested too deep.
void checkManifestSyntax(const std::string& text, const std::string& bundleFile);

}  // namespace kxframework
