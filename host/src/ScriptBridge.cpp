// The scripting bridge: arrays, the call by name and the built-in functions.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/regex.hpp>

#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "scripting/ScriptBridge.hpp"
#include "text/Text.hpp"

// Multiplies the dimensions, so {2, 3} gives 6 and a zero anywhere, as in {1, 0}, gives 0. Without
// the check for an empty list the product would stay at its start value and report 1 element.
std::size_t cxArray::numberOfElements() const noexcept {
    if (dims.empty()) return 0;
    std::size_t count = 1;
    for (std::size_t d : dims) count *= d;
    return count;
}

namespace {

// The size has to be read before the text is moved away. The result is a single row, 1 by 5 for
// five UTF-16 units and 1 by 0 for an empty text, and belongs to the caller, who frees it with
// cxDestroyArray.
cxArray* makeChar(std::u16string text) {
    auto* array = new cxArray;
    array->classID = cxCHAR_CLASS;
    array->dims = {1, text.size()};
    array->chars = std::move(text);
    return array;
}

}  // namespace

namespace matrix {

// The length counts chars of the input, before conversion, while the dimensions come from the
// converted text, so the two can differ. A null text gives a 1 by 0 array whatever length was
// passed.
cxArray* create(const char* text, std::size_t length) {
    if (!text) length = 0;
    return makeChar(fl::i18n::to_ustring(std::string(text ? text : "", length)));
}

// Copies exactly `length` units and does not stop at a zero, so the buffer must hold at least that
// many.
cxArray* create(const char16_t* text, std::size_t length) {
    if (!text) length = 0;
    return makeChar(std::u16string(text ? text : u"", length));
}

// Here the length is only an upper limit: 10 on a text of 4 units copies 4.
cxArray* create(const std::u16string& text, std::size_t length) {
    return makeChar(text.substr(0, std::min(length, text.size())));
}

namespace detail {

// Creates an array filled with zeros that the caller must destroy. The class check comes first,
// and a null `dims` is accepted only with `ndims` 0. The complexity is merely recorded; one number
// per element is stored either way.
cxArray* do_create_numeric(std::size_t ndims, const std::size_t* dims, cxClassID classID, cxComplexity complexity) {
    if (classID != cxDOUBLE_CLASS && classID != cxLOGICAL_CLASS)
        throw kxhost::HostError("a numeric array must be of class double (6) or logical (3), not " +
                                    std::to_string(static_cast<int>(classID)),
                                "kxhost:script:wrongClass");
    if (ndims > 0 && !dims) throw kxhost::HostError("no dimensions given for a numeric array", "kxhost:script:badCall");
    auto array = std::make_unique<cxArray>();
    array->classID = classID;
    array->complexity = complexity;
    // Short lists are then padded to two dimensions: {5} becomes 5 by 1, and an empty list becomes
    // 0 by 1, which has no elements. Padding must come before the numbers are allocated, since
    // their count is taken from the finished dimensions.
    array->dims.assign(dims, dims + ndims);
    while (array->dims.size() < 2) array->dims.push_back(array->dims.empty() ? 0 : 1);
    array->numbers.assign(array->numberOfElements(), 0.0);
    // The unique_ptr owns the array until this point, so an allocation that throws above does not
    // leak it.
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

// The pointer leads into the array's own storage and ends with the array. Character arrays made
// here keep their content in `chars` and leave `numbers` empty, so they give null, as does a
// numeric array without elements.
double* cxGetPr(cxArray* array) {
    if (!array || array->numbers.empty()) return nullptr;
    return array->numbers.data();
}

// The class counts as well as the value: a double 1.0 is not a logical true, nor is a logical
// array of two elements.
bool cxIsLogicalScalarTrue(const cxArray* array) {
    return array && array->classID == cxLOGICAL_CLASS && array->numberOfElements() == 1 &&
           array->numbers.size() == 1 && array->numbers[0] != 0.0;
}

bool vksvCxIsChar(const cxArray* array) { return array && array->classID == cxCHAR_CLASS; }

// The offset counts UTF-16 units: 2 on "abcd" gives "cd". An offset at or past the end gives an
// empty text; without that check, substr would throw std::out_of_range for one beyond the end.
std::u16string vksvGetUStringFromCxArray(const cxArray* array, std::size_t offset, int mode) {
    if (!vksvCxIsChar(array)) throw kxhost::HostError("the array is not a character array", "kxhost:script:wrongClass");
    if (mode != 0)
        throw kxhost::HostError("character-handling mode " + std::to_string(mode) + " is not supported",
                                "kxhost:script:badCall");
    if (offset >= array->chars.size()) return {};
    return array->chars.substr(offset);
}

void cxDestroyArray(cxArray* array) { delete array; }

namespace kxhost {

namespace {

[[noreturn]] void scriptError(const std::string& message, const char* id) { throw HostError(message, id); }

// Demands the exact number of arguments but allows zero outputs. The built-in functions can assign
// plhs[0] even then, because vksvFEVAL_NoThrow passes at least one result slot.
void expectCall(const char* name, int nlhs, int nrhs, int arguments) {
    if (nrhs != arguments)
        scriptError(std::string(name) + ": expected " + std::to_string(arguments) + " argument" +
                        (arguments == 1 ? "" : "s") + ", got " + std::to_string(nrhs),
                    "kxhost:script:wrongArgumentCount");
    if (nlhs > 1) scriptError(std::string(name) + ": too many output arguments", "kxhost:script:tooManyOutputs");
}

// Returns a reference into the argument, so it is valid only as long as that array is. `position`
// counts from 0, the message from 1. The caller must have checked the argument count first, as
// prhs is indexed without a check.
const std::u16string& charArgument(const char* name, cxArray* const* prhs, int position) {
    const cxArray* array = prhs[position];
    if (!vksvCxIsChar(array))
        scriptError(std::string(name) + ": argument " + std::to_string(position + 1) + " must be a character array",
                    "kxhost:script:wrongClass");
    return array->chars;
}

// Scripts call regexprep with a handful of fixed patterns (one per
// diagnostic), so compiled expressions are kept; the cache is bounded.
std::shared_ptr<const boost::regex> compiledPattern(const std::string& pattern) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const boost::regex>> cache;
    constexpr std::size_t kMaxPatterns = 64;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (auto it = cache.find(pattern); it != cache.end()) return it->second;
    }
    // Compiled without the lock, so a slow pattern does not hold up other threads. Two threads may
    // compile the same pattern at once; emplace then keeps the first entry, and each thread goes
    // on with an equivalent expression.
    auto expression = std::make_shared<const boost::regex>(pattern, boost::regex::perl);  // may throw
    const std::lock_guard<std::mutex> lock(mutex);
    // The 65th pattern empties the whole cache before it is added. Expressions still in use by
    // other threads survive, because their callers hold a shared_ptr of their own.
    if (cache.size() >= kMaxPatterns) cache.clear();
    cache.emplace(pattern, expression);
    return expression;
}

void isaKeyword(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("Quorel.Utils.isaKeyword", nlhs, nrhs, 1);
    const std::string word = fl::i18n::to_string(charArgument("Quorel.Utils.isaKeyword", prhs, 0));
    const auto& keywords = ScriptFunctions::keywords();
    // The comparison is exact and case-sensitive: "while" is a keyword, "While" and "while " are
    // not.
    plhs[0] = cxCreateLogicalScalar(std::find(keywords.begin(), keywords.end(), word) != keywords.end());
}

void getfullname(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("getfullname", nlhs, nrhs, 1);
    const cxArray* array = prhs[0];
    if (!array || array->classID != cxDOUBLE_CLASS || array->numberOfElements() != 1 || array->numbers.size() != 1)
        scriptError("getfullname: the argument must be a numeric scalar (a block handle)", "kxhost:script:wrongClass");
    const double handle = array->numbers[0];
    const VKBlock* block = blockByHandle(handle);
    if (!block) {
        char text[64];
        // 17 significant digits identify a double exactly, so two handles that differ only in the
        // last bits stay distinct in the message.
        std::snprintf(text, sizeof text, "%.17g", handle);
        scriptError(std::string("getfullname: no block has the handle ") + text, "kxhost:script:unknownHandle");
    }
    plhs[0] = makeChar(fl::i18n::to_ustring(block->fullPath()));
}

void regexprep(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("regexprep", nlhs, nrhs, 3);
    const std::string text = fl::i18n::to_string(charArgument("regexprep", prhs, 0));
    const std::string pattern = fl::i18n::to_string(charArgument("regexprep", prhs, 1));
    const std::string replacement = fl::i18n::to_string(charArgument("regexprep", prhs, 2));
    std::string result;
    try {
        result = boost::regex_replace(text, *compiledPattern(pattern), replacement, boost::format_perl);
    } catch (const boost::regex_error& e) {
        scriptError("regexprep: invalid pattern '" + pattern + "': " + e.what(), "kxhost:script:badPattern");
    } catch (const std::runtime_error& e) {  // e.g. the matcher gave up on a too complex expression
        scriptError(std::string("regexprep: ") + e.what(), "kxhost:script:regexFailure");
    }
    plhs[0] = makeChar(fl::i18n::to_ustring(result));
}

vksvDiagnostic failure(const char* id, const std::string& message) {
    return makeDiagnostic(id, fl::i18n::to_ustring(message));
}

}  // namespace

// Created on first use and not destroyed at exit, so the table can still be reached from the
// destructors of other static objects.
ScriptFunctions& ScriptFunctions::instance() {
    static auto* functions = new ScriptFunctions;
    return *functions;
}

ScriptFunctions::ScriptFunctions() { reset(); }

// Returns the function that had the name before, empty if there was none, so a caller can put it
// back with a second call. Setting an empty function removes the name, which makes that restore
// work for names that were undefined.
ScriptFunction ScriptFunctions::set(const std::string& name, ScriptFunction function) {
    ScriptFunction previous;
    auto it = functions_.find(name);
    if (it != functions_.end()) previous = std::move(it->second);
    if (function) functions_[name] = std::move(function);
    else if (it != functions_.end()) functions_.erase(it);
    return previous;
}

void ScriptFunctions::remove(const std::string& name) { functions_.erase(name); }

// Drops every registered function and restores the three built-in ones, including any that had
// been replaced or removed.
void ScriptFunctions::reset() {
    functions_.clear();
    functions_["Quorel.Utils.isaKeyword"] = isaKeyword;
    functions_["getfullname"] = getfullname;
    functions_["regexprep"] = regexprep;
}

// The pointer leads into the table and is valid only until that entry is removed; the call by name
// therefore copies the function before it runs it.
const ScriptFunction* ScriptFunctions::find(const std::string& name) const {
    const auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : &it->second;
}

const std::vector<std::string>& ScriptFunctions::keywords() {
    static const std::vector<std::string> words{
        "if",    "else",  "elseif",   "for",    "while", "do",     "switch", "case",   "otherwise",
        "break", "continue", "function", "return", "end", "try", "catch",  "global", "persistent",
    };
    return words;
}

}  // namespace kxhost

// Turns every failure into a diagnostic; a completed call returns null. Results are first gathered
// in a local list and handed to plhs only when all the requested ones exist, so a failing function
// leaves the caller with null entries instead of a partial set.
vksvDiagnostic vksvFEVAL_NoThrow(int nlhs, cxArray** plhs, int nrhs, cxArray** prhs, const char* functionName,
                                 void*, bool collectOutputs, void*) {
    using kxhost::failure;
    std::vector<cxArray*> outputs;
    try {
        if (nlhs < 0 || nrhs < 0 || (nlhs > 0 && !plhs) || (nrhs > 0 && !prhs))
            return failure("kxhost:script:badCall", "invalid argument or result list for a script call");
        for (int i = 0; i < nlhs; ++i) plhs[i] = nullptr;
        const std::string name = functionName ? functionName : "";
        const kxhost::ScriptFunction* found = kxhost::ScriptFunctions::instance().find(name);
        if (!found || !*found)
            return failure("kxhost:script:undefinedFunction", "Undefined function '" + name + "'.");
        const kxhost::ScriptFunction function = *found;  // the table may change during the call
        // One slot exists even for nlhs 0, so a function may assign its first result unasked; the
        // loop below destroys it.
        outputs.assign(static_cast<std::size_t>(std::max(nlhs, 1)), nullptr);
        function(nlhs, outputs.data(), nrhs, prhs);
        for (int i = 0; i < nlhs; ++i) {
            if (!outputs[static_cast<std::size_t>(i)])
                throw kxhost::HostError(name + ": output argument " + std::to_string(i + 1) + " was not assigned",
                                        "kxhost:script:missingOutput");
        }
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            if (collectOutputs && i < static_cast<std::size_t>(nlhs)) plhs[i] = outputs[i];
            else cxDestroyArray(outputs[i]);
            // Cleared once the array has been handed over or destroyed, so that the catch block
            // cannot free it a second time.
            outputs[i] = nullptr;
        }
        return nullptr;
    } catch (...) {
        for (cxArray* output : outputs) cxDestroyArray(output);
        try {
            return vksvCreateDiagnosticFromCatchClause();
        } catch (...) {
            return nullptr;  // out of memory even for the diagnostic; plhs stays null
        }
    }
}
