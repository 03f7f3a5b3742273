#pragma once

// Owners of the host's raw handles: a diagnostic or a script array is given
// back to the host when it leaves scope.

#include <memory>

#include "diagnostic/Diagnostic.hpp"
#include "scripting/ScriptBridge.hpp"

namespace vkcheck_stelm {

struct DiagnosticDeleter {
    void operator()(vksvDiagnostic diagnostic) const noexcept { vksvDiscardDiagnostic(diagnostic); }
};
using UniqueDiagnostic = std::unique_ptr<vksvDiagnosticData, DiagnosticDeleter>;

struct ArrayDeleter {
    void operator()(cxArray* array) const noexcept { cxDestroyArray(array); }
};
using UniqueArray = std::unique_ptr<cxArray, ArrayDeleter>;

}  // namespace vkcheck_stelm
