#pragma once

// Diagnostics that the runtime makes of its own failures.

#include <string>

#include "diagnostic/Diagnostic.hpp"
#include "hostapi/Export.hpp"

namespace kxhost {

/// A diagnostic with one item of that ID and text.
KXHOST_API vksvDiagnostic makeDiagnostic(std::string id, std::u16string message);

}  // namespace kxhost
