#pragma once

// Models for tests, built with the JSON library so that any name (non-ASCII,
// NUL characters) is written correctly, and blocks found in them by path.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kxhost/Model.hpp"

namespace kxtest {

using nlohmann::json;

inline constexpr char kModelName[] = "m";

inline std::unique_ptr<kxhost::Model> model(std::string_view text) {
    return kxhost::parseModel(text, "test-model.json");
}

/// A block of the model format; `extra` adds or overrides members.
inline json blockJson(const std::string& name, const char* type, int typeCode, json extra = json::object()) {
    json block = {{"name", name}, {"type", type}, {"typeCode", typeCode}};
    block.update(extra);
    return block;
}

/// A model "m" holding the given blocks (a JSON array).
inline std::unique_ptr<kxhost::Model> modelOf(json blocks) {
    return model(json{{"name", kModelName}, {"blocks", std::move(blocks)}}.dump());
}

/// A model "m" holding the listed blocks. `modelOf({block})` would otherwise
/// copy the one block instead of making a list of it with some compilers
/// (clang), the JSON library's brace initialization being ambiguous there.
inline std::unique_ptr<kxhost::Model> modelOf(std::initializer_list<json> blocks) {
    json list = json::array();
    for (const auto& block : blocks) list.push_back(block);
    return modelOf(std::move(list));
}

/// A model "m" holding one block "B" made from `block` (name added).
inline std::unique_ptr<kxhost::Model> modelWith(json block) {
    block["name"] = "B";
    return modelOf(json::array({std::move(block)}));
}

/// The full path of a block at the top of model "m".
inline std::string pathOf(const std::string& name) { return std::string(kModelName) + "/" + name; }

inline const VKBlock* firstBlock(const kxhost::Model& model) { return model.blocks().front().get(); }

/// The block at that full path ("model/A/B"); fails the test when absent.
inline const VKBlock* block(const kxhost::Model& model, const std::string& path) {
    const VKBlock* found = nullptr;
    model.forEachBlock([&](const VKBlock& b) {
        if (!found && b.fullPath() == path) found = &b;
    });
    if (!found) ADD_FAILURE() << "no block " << path;
    return found;
}

}  // namespace kxtest
