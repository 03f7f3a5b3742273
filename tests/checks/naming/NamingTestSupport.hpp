#pragma once

// Model and configuration texts for the naming tests, built with the JSON
// library so that any name (non-ASCII, NUL characters) is written correctly.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kxhost/ScriptFunctions.hpp"
#include "scripting/ScriptBridge.hpp"
#include "support/HostFixture.hpp"

namespace naming_test {

using nlohmann::json;

inline constexpr char kModelName[] = "m";

/// A block of the model format; `extra` adds or overrides members.
inline json blockJson(const std::string& name, const char* type, int typeCode, json extra = json::object()) {
    json block = {{"name", name}, {"type", type}, {"typeCode", typeCode}};
    block.update(extra);
    return block;
}

inline std::unique_ptr<kxhost::Model> modelOf(json blocks) {
    return kxtest::model(json{{"name", kModelName}, {"blocks", std::move(blocks)}}.dump());
}

inline const VKBlock* firstBlock(const kxhost::Model& model) { return model.blocks().front().get(); }

inline std::string pathOf(const std::string& name) { return std::string(kModelName) + "/" + name; }

/// Input parameters by position: p0, p1, … with the given values, the
/// positions not named left empty.
inline json positionalParameters(const std::map<int, std::vector<std::string>>& values, int count) {
    json parameters = json::array();
    for (int position = 0; position < count; ++position) {
        const auto found = values.find(position);
        parameters.push_back({{"name", "p" + std::to_string(position)},
                              {"value", found == values.end() ? std::vector<std::string>{} : found->second}});
    }
    return parameters;
}

/// A configuration of type 0 (or `type`) holding one check's settings.
inline std::string configurationOf(const std::string& checkId, json inputParameters,
                                   std::vector<std::string> excluded = {}, int type = 0) {
    json settings = {{"inputParameters", std::move(inputParameters)}};
    if (!excluded.empty()) settings["scope"] = {{"exclude", std::move(excluded)}};
    return json{{"configurations", {{std::to_string(type), {{checkId, std::move(settings)}}}}}}.dump();
}

/// Puts a substitute for the host's keyword function in place for the
/// test's lifetime.
class ScopedKeywordFunction {
public:
    static constexpr char kName[] = "Quorel.Utils.isaKeyword";

    explicit ScopedKeywordFunction(kxhost::ScriptFunction function) {
        kxhost::ScriptFunctions::instance().set(kName, std::move(function));
    }
    ~ScopedKeywordFunction() { kxhost::ScriptFunctions::instance().reset(); }
    ScopedKeywordFunction(const ScopedKeywordFunction&) = delete;
    ScopedKeywordFunction& operator=(const ScopedKeywordFunction&) = delete;

    /// The host's own function, for substitutes that only watch the calls.
    static kxhost::ScriptFunction builtIn() {
        kxhost::ScriptFunctions::instance().reset();
        return *kxhost::ScriptFunctions::instance().find(kName);
    }
};

/// The text of a character argument of a script call.
inline std::string argumentText(cxArray* const* prhs) {
    return fl::i18n::to_string(vksvGetUStringFromCxArray(prhs[0], 0, 0));
}

inline std::vector<std::string> resultIds(const kxtest::CheckOutcome& outcome) {
    std::vector<std::string> ids;
    for (const auto& record : outcome.records) ids.push_back(record->resultId());
    return ids;
}

}  // namespace naming_test
