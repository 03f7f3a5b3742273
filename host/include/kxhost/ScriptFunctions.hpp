#pragma once

// The functions behind the host's script calls (vksvFEVAL_NoThrow).

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/Export.hpp"
#include "scripting/ScriptBridge.hpp"

namespace kxhost {

/// A script function: fills plhs[0 .. nlhs) and throws HostError on failure.
using ScriptFunction = std::function<void(int nlhs, cxArray** plhs, int nrhs, cxArray* const* prhs)>;

/// The functions that vksvFEVAL_NoThrow can call; substitutable so tests can
/// make one fail or answer with another class.
class KXHOST_API ScriptFunctions {
public:
    /// The built-in table.
    ScriptFunctions();

    static ScriptFunctions& instance();
    /// Puts another table in place (null: a fresh built-in one); returns the one it replaces.
    static std::shared_ptr<ScriptFunctions> replaceInstance(std::shared_ptr<ScriptFunctions> functions);

    /// Puts a function in place; returns the one it replaces (empty if none).
    ScriptFunction set(const std::string& name, ScriptFunction function);
    void remove(const std::string& name);
    /// Restores the built-in table.
    void reset();
    const ScriptFunction* find(const std::string& name) const;

    /// The keywords that "Quorel.Utils.isaKeyword" knows.
    static const std::vector<std::string>& keywords();

private:
    std::map<std::string, ScriptFunction> functions_;
};

}  // namespace kxhost
