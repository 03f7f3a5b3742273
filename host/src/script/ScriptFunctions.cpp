// The functions that script calls reach: the table and the built-in ones.

#include "kxhost/ScriptFunctions.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/regex.hpp>

#include "ScriptBridge_p.hpp"
#include "core/ReplaceableInstance_p.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"

namespace kxhost {

namespace {

// Marked noreturn so that callers can use a checked value straight after the test, with no return
// path of their own for the failing case.
[[noreturn]] void scriptError(const std::string& message, const char* id) { throw HostError(message, id); }

// Has to run before a function reads prhs, because charArgument and the built-ins index it without
// a bounds check. A call of regexprep with two inputs fails with "regexprep: expected 3 arguments,
// got 2".
void expectCall(const char* name, int nlhs, int nrhs, int arguments) {
    if (nrhs != arguments)
        scriptError(std::string(name) + ": expected " + std::to_string(arguments) + " argument" +
                        (arguments == 1 ? "" : "s") + ", got " + std::to_string(nrhs),
                    "kxhost:script:wrongArgumentCount");
    // Zero outputs pass as well, and the built-ins still write plhs[0], so a caller must provide
    // that slot even when nlhs is 0.
    if (nlhs > 1) scriptError(std::string(name) + ": too many output arguments", "kxhost:script:tooManyOutputs");
}

// Returns a reference into the array itself, which is valid only while that array lives unchanged.
// The position counts from 0, but the message counts from 1: position 2 is reported as argument 3.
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
    // The mutex guards only the map. The expressions are const and shared, so threads can search
    // with the same one at once.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<const boost::regex>> cache;
    constexpr std::size_t kMaxPatterns = 64;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (auto it = cache.find(pattern); it != cache.end()) return it->second;
    }
    // Compiled outside the lock so that a slow pattern does not hold up other threads. Two threads
    // may compile the same pattern; emplace then keeps the entry already there, and each caller
    // still gets a usable expression.
    auto expression = std::make_shared<const boost::regex>(pattern, boost::regex::perl);  // may throw
    const std::lock_guard<std::mutex> lock(mutex);
    // The whole cache goes at the limit: with 64 patterns kept, adding another leaves just the new
    // one. Searches under way are not disturbed, as their shared_ptr keeps the expression alive.
    if (cache.size() >= kMaxPatterns) cache.clear();
    cache.emplace(pattern, expression);
    return expression;
}

// The comparison is exact and case-sensitive: "while" gives true, "While" and empty text give
// false.
void isaKeyword(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("Quorel.Utils.isaKeyword", nlhs, nrhs, 1);
    const std::string word = fl::i18n::to_string(charArgument("Quorel.Utils.isaKeyword", prhs, 0));
    const auto& keywords = ScriptFunctions::keywords();
    plhs[0] = cxCreateLogicalScalar(std::find(keywords.begin(), keywords.end(), word) != keywords.end());
}

void getfullname(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("getfullname", nlhs, nrhs, 1);
    const cxArray* array = prhs[0];
    // Both the dimensions and the stored values are tested, so that numbers[0] below exists
    // whatever the array claims about its size.
    if (!array || array->classID != cxDOUBLE_CLASS || array->numberOfElements() != 1 || array->numbers.size() != 1)
        scriptError("getfullname: the argument must be a numeric scalar (a block handle)", "kxhost:script:wrongClass");
    const double handle = array->numbers[0];
    const VKBlock* block = blockByHandle(handle);
    if (!block) {
        char text[64];
        // Seventeen significant digits tell any two doubles apart, so the message names the exact
        // handle that was looked up.
        std::snprintf(text, sizeof text, "%.17g", handle);
        scriptError(std::string("getfullname: no block has the handle ") + text, "kxhost:script:unknownHandle");
    }
    plhs[0] = detail::makeCharArray(fl::i18n::to_ustring(block->fullPath()));
}

// Replaces every match, and gives the text back unchanged if there is none: "a1b22" with pattern
// "[0-9]+" and replacement "#" becomes "a#b#". The replacement follows Perl's format rules, so $1
// stands for the first group. The work is done on UTF-8 bytes, so a dot matches one byte of a
// non-ASCII character.
void regexprep(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs) {
    expectCall("regexprep", nlhs, nrhs, 3);
    const std::string text = fl::i18n::to_string(charArgument("regexprep", prhs, 0));
    const std::string pattern = fl::i18n::to_string(charArgument("regexprep", prhs, 1));
    const std::string replacement = fl::i18n::to_string(charArgument("regexprep", prhs, 2));
    std::string result;
    try {
        // The temporary shared_ptr lives to the end of this statement, so another thread clearing
        // the cache cannot free the expression during the search.
        result = boost::regex_replace(text, *compiledPattern(pattern), replacement, boost::format_perl);
    } catch (const boost::regex_error& e) {
        // regex_error derives from std::runtime_error, so this handler must stay first, or a bad
        // pattern would be reported as a failure of the search.
        scriptError("regexprep: invalid pattern '" + pattern + "': " + e.what(), "kxhost:script:badPattern");
    } catch (const std::runtime_error& e) {  // e.g. the matcher gave up on a too complex expression
        scriptError(std::string("regexprep: ") + e.what(), "kxhost:script:regexFailure");
    }
    plhs[0] = detail::makeCharArray(fl::i18n::to_ustring(result));
}

}  // namespace

ScriptFunctions& ScriptFunctions::instance() { return detail::ReplaceableInstance<ScriptFunctions>::get(); }

std::shared_ptr<ScriptFunctions> ScriptFunctions::replaceInstance(std::shared_ptr<ScriptFunctions> functions) {
    return detail::ReplaceableInstance<ScriptFunctions>::replace(std::move(functions));
}

// A new table starts with the built-in functions, by the same route as a later reset.
ScriptFunctions::ScriptFunctions() { reset(); }

// Returns what the name stood for before, or an empty function if it was free. Passing that value
// back to set therefore restores the earlier state, since an empty function removes the entry.
ScriptFunction ScriptFunctions::set(const std::string& name, ScriptFunction function) {
    ScriptFunction previous;
    auto it = functions_.find(name);
    // Moving out leaves a hollow entry in the table, which one of the two branches below must
    // overwrite or erase.
    if (it != functions_.end()) previous = std::move(it->second);
    if (function) functions_[name] = std::move(function);
    else if (it != functions_.end()) functions_.erase(it);
    return previous;
}

void ScriptFunctions::remove(const std::string& name) { functions_.erase(name); }

// Drops replacements and additions too, not just changes to the built-in names.
void ScriptFunctions::reset() {
    functions_.clear();
    functions_["Quorel.Utils.isaKeyword"] = isaKeyword;
    functions_["getfullname"] = getfullname;
    functions_["regexprep"] = regexprep;
}

// The pointer refers to the table's own entry, so it must not be kept across a call to set, remove
// or reset. Null means that the name is unknown.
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
