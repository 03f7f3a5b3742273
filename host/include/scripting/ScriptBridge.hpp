#pragma once

// The bridge into the host's scripting engine: arrays in and out, functions
// called by name. Arrays are owned raw pointers; free them with cxDestroyArray.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diagnostic/Diagnostic.hpp"
#include "hostapi/Export.hpp"

enum cxClassID : std::int32_t {
    cxUNKNOWN_CLASS = 0,
    cxLOGICAL_CLASS = 3,
    cxCHAR_CLASS = 4,
    cxDOUBLE_CLASS = 6,
};

enum cxComplexity : std::int32_t { cxREAL = 0, cxCOMPLEX = 1 };

/// A scripting array: a class code, dimensions and the elements. Numeric and
/// logical elements are doubles (logical ones 0 or 1); characters are UTF-16.
struct KXHOST_API cxArray {
    cxClassID classID = cxUNKNOWN_CLASS;
    cxComplexity complexity = cxREAL;
    std::vector<std::size_t> dims;
    std::vector<double> numbers;
    std::u16string chars;

    std::size_t numberOfElements() const noexcept;
};

namespace matrix {
/// A 1-by-length character array of the text's first `length` characters.
KXHOST_API cxArray* create(const char* text, std::size_t length);
KXHOST_API cxArray* create(const char16_t* text, std::size_t length);
KXHOST_API cxArray* create(const std::u16string& text, std::size_t length);
namespace detail {
/// A numeric array of those dimensions, every element 0.
KXHOST_API cxArray* do_create_numeric(std::size_t ndims, const std::size_t* dims, cxClassID classID,
                                      cxComplexity complexity);
}  // namespace detail
}  // namespace matrix

KXHOST_API cxArray* cxCreateLogicalScalar(bool value);
/// The elements of a numeric or logical array.
KXHOST_API double* cxGetPr(cxArray* array);
KXHOST_API bool cxIsLogicalScalarTrue(const cxArray* array);
KXHOST_API bool vksvCxIsChar(const cxArray* array);
/// The characters of a character array from `offset` on; mode 0 takes them
/// as they are. Other arrays are a host error.
KXHOST_API std::u16string vksvGetUStringFromCxArray(const cxArray* array, std::size_t offset, int mode);
KXHOST_API void cxDestroyArray(cxArray* array);

/// Calls a script function by name. Returns null on success, with the
/// results in plhs (the caller destroys them), else a diagnostic saying why.
/// `context` and `resultHolder` are the host's and may be null; with
/// `collectOutputs` false, results are destroyed and not handed back.
KXHOST_API vksvDiagnostic vksvFEVAL_NoThrow(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs,
                                            const char* functionName, void* context, bool collectOutputs,
                                            void* resultHolder = nullptr);
