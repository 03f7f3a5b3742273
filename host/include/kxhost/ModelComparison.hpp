#pragma once

// Block-by-block comparison of two models, for a held model kept in step
// with the text it was read from: what differs becomes model edits, and the
// name spans come from the latest reading of the text.

#include "hostapi/Export.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

/// Whether two blocks agree in everything the model format gives of them but
/// their name and children: type, flags, parameters, graphics, port and
/// compiled types.
KXHOST_API bool sameOwnFields(const VKBlock& a, const VKBlock& b) noexcept;

/// Gives every block of `model` the name span of the block in the same place
/// of `parsed`, a model of the same shape read from the text the spans are to
/// point into. False, and `model` unchanged, when the shapes differ.
KXHOST_API bool adoptNameSpans(const Model& model, const Model& parsed) noexcept;

}  // namespace kxhost
