// The scripting bridge: arrays and the call by name.

#include <algorithm>
#include <memory>
#include <string>

#include "ScriptBridge_p.hpp"
#include "kxhost/HostDiagnostic.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/ScriptFunctions.hpp"
#include "scripting/ScriptBridge.hpp"
#include "text/Text.hpp"

// No dimensions means 0 elements, not the empty product 1. Otherwise 2 by 3 gives 6, and a single
// zero dimension gives 0.
std::size_t cxArray::numberOfElements() const noexcept {
    if (dims.empty()) return 0;
    std::size_t count = 1;
    for (std::size_t d : dims) count *= d;
    return count;
}

namespace kxhost::detail {

// The caller owns the array and releases it with cxDestroyArray. The length counts UTF-16 units,
// so a character outside the basic plane takes two.
cxArray* makeCharArray(std::u16string text) {
    auto* array = new cxArray;
    array->classID = cxCHAR_CLASS;
    // The size must be read before the text is moved from.
    array->dims = {1, text.size()};
    array->chars = std::move(text);
    return array;
}

}  // namespace kxhost::detail

using kxhost::detail::makeCharArray;

namespace matrix {

// The length counts bytes, and the array's width is that of the converted text, so the two can
// differ. A null text gives an empty array whatever the length.
cxArray* create(const char* text, std::size_t length) {
    if (!text) length = 0;
    return makeCharArray(fl::i18n::to_ustring(std::string(text ? text : "", length)));
}

cxArray* create(const char16_t* text, std::size_t length) {
    if (!text) length = 0;
    return makeCharArray(std::u16string(text ? text : u"", length));
}

// A length beyond the text is cut to it: "abc" with 10 gives three characters.
cxArray* create(const std::u16string& text, std::size_t length) {
    return makeCharArray(text.substr(0, std::min(length, text.size())));
}

namespace detail {

cxArray* do_create_numeric(std::size_t ndims, const std::size_t* dims, cxClassID classID, cxComplexity complexity) {
    if (classID != cxDOUBLE_CLASS && classID != cxLOGICAL_CLASS)
        throw kxhost::HostError("a numeric array must be of class double (6) or logical (3), not " +
                                    std::to_string(static_cast<int>(classID)),
                                "kxhost:script:wrongClass");
    if (ndims > 0 && !dims) throw kxhost::HostError("no dimensions given for a numeric array", "kxhost:script:badCall");
    // Held by a unique_ptr until release(), so a failed allocation below does not leak the array.
    auto array = std::make_unique<cxArray>();
    array->classID = classID;
    array->complexity = complexity;
    // The shape is padded to at least two dimensions: none become 0 by 1, and a single 5 becomes 5
    // by 1. This must precede the element count that sizes the zeroed values.
    array->dims.assign(dims, dims + ndims);
    while (array->dims.size() < 2) array->dims.push_back(array->dims.empty() ? 0 : 1);
    array->numbers.assign(array->numberOfElements(), 0.0);
    return array.release();
}

}  // namespace detail
}  // namespace matrix

cxArray* cxCreateLogicalScalar(bool value) {
    auto* array = new cxArray;
    array->classID = cxLOGICAL_CLASS;
    array->dims = {1, 1};
    array->numbers = {value ? 1.0 : 0.0};
    return array;
}

// Character arrays keep their text in chars, so those made here yield null, as do arrays without
// elements. The pointer is into the array and dies with it.
double* cxGetPr(cxArray* array) {
    if (!array || array->numbers.empty()) return nullptr;
    return array->numbers.data();
}

bool cxIsLogicalScalarTrue(const cxArray* array) {
    return array && array->classID == cxLOGICAL_CLASS && array->numberOfElements() == 1 &&
           array->numbers.size() == 1 && array->numbers[0] != 0.0;
}

bool vksvCxIsChar(const cxArray* array) { return array && array->classID == cxCHAR_CLASS; }

// An offset at or past the end gives an empty string, not the exception substr would throw past
// the end.
std::u16string vksvGetUStringFromCxArray(const cxArray* array, std::size_t offset, int mode) {
    if (!vksvCxIsChar(array)) throw kxhost::HostError("the array is not a character array", "kxhost:script:wrongClass");
    if (mode != 0)
        throw kxhost::HostError("character-handling mode " + std::to_string(mode) + " is not supported",
                                "kxhost:script:badCall");
    if (offset >= array->chars.size()) return {};
    return array->chars.substr(offset);
}

void cxDestroyArray(cxArray* array) { delete array; }

namespace {

vksvDiagnostic failure(const char* id, const std::string& message) {
    return kxhost::makeDiagnostic(id, fl::i18n::to_ustring(message));
}

}  // namespace

// Looks the function up by name, runs it on a private output list and hands the results over only
// once all are present. Failures come back as a diagnostic, never as an exception; a completed
// call returns null.
vksvDiagnostic vksvFEVAL_NoThrow(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, const char* functionName,
                                 void*, bool collectOutputs, void*) {
    std::vector<cxArray*> outputs;
    try {
        if (nlhs < 0 || nrhs < 0 || (nlhs > 0 && !plhs) || (nrhs > 0 && !prhs))
            return failure("kxhost:script:badCall", "invalid argument or result list for a script call");
        // Cleared first, so the caller finds nulls, not stale pointers, if the call fails later.
        for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
        const std::string name = functionName ? functionName : "";
        const kxhost::ScriptFunction* found = kxhost::ScriptFunctions::instance().find(name);
        if (!found || !*found)
            return failure("kxhost:script:undefinedFunction", "Undefined function '" + name + "'.");
        const kxhost::ScriptFunction function = *found;  // the table may change during the call
        // There is a slot even when no output is asked for, so a function may store a first result
        // regardless; the loop below destroys it.
        outputs.assign(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
        function(nlhs, outputs.data(), nrhs, prhs);
        // Checked before any handover: if the second of two outputs is missing, plhs receives
        // neither.
        for (int i = 0; i < nlhs; ++i) {
            if (!outputs[static_cast<std::size_t>(i)])
                throw kxhost::HostError(name + ": output argument " + std::to_string(i + 1) + " was not assigned",
                                        "kxhost:script:missingOutput");
        }
        // With collectOutputs false, even requested outputs are destroyed and plhs stays null.
        // Each slot is cleared once its array is handed over or destroyed, so the cleanup in the
        // handler cannot free it again.
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (collectOutputs && i < static_cast<std::size_t>(nlhs)) plhs[i] = outputs[i];
            else cxDestroyArray(outputs[i]);
            outputs[i] = nullptr;
        }
        return nullptr;
    } catch (...) {
        // Frees whatever the function stored before it failed; empty slots are harmless, since
        // deleting null does nothing.
        for (cxArray* output : outputs) cxDestroyArray(output);
        try {
            return vksvCreateDiagnosticFromCatchClause();
        } catch (...) {
            return nullptr;  // out of memory even for the diagnostic; plhs stays null
        }
    }
}
