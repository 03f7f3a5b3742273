/*
 * Walks the held and the newly parsed block trees side by side and appends one JSON edit object
 * for each difference to a single list. For each sibling list, blocks are paired or marked as
 * removed or added; each pair is compared field by field and then descended into through the same
 * sibling step. Held blocks are named by handle and new places by index, so the list holds only
 * when its edits are applied in the order they were appended.
 */
#include "ModelDiff.hpp"

#include <string>
#include <vector>

#include "kxhost/ModelComparison.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/ModelWriter.hpp"
#include "text/Text.hpp"

namespace vkcheck::lsp {

namespace {

using Blocks = std::vector<std::unique_ptr<VKBlock>>;

/// Members of a block object that no edit changes in place.
constexpr const char* kKindMembers[] = {"type", "typeCode", "defaultName", "subsystem",
                                        "virtual", "function", "chart", "attributeCode"};

// A missing member reads as null, so a member absent on one side equals an explicit null on the
// other.
Json member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? Json(nullptr) : *it;
}

class Differ {
public:
    Json edits = Json::array();

    // Example: held A B C D and parsed A X D give prefix 1 and suffix 1. B and C are removed, A is
    // paired at 0, X is added at 1, and D is paired at 2 with held[4 - (3 - 2)], which is held[3].
    // A null heldParent stands for the top level of the model.
    void children(const VKBlock* heldParent, const Blocks& held, const Blocks& parsed) {
        const Json parent = heldParent ? Json(heldParent->getHandle()) : Json(nullptr);
        std::size_t prefix = 0, suffix = 0;
        // With equal counts names are not consulted, so a block with a new name in the same place
        // becomes a rename that keeps its handle, not a removal and an addition.
        if (held.size() == parsed.size()) {
            prefix = held.size();
        } else {
            const std::size_t shorter = std::min(held.size(), parsed.size());
            while (prefix < shorter && sameName(*held[prefix], *parsed[prefix])) ++prefix;
            // The bound keeps the suffix out of blocks the prefix has already paired. Held A A
            // against parsed A A A gives prefix 2 and suffix 0, and the third A is added at 2.
            while (suffix < shorter - prefix &&
                   sameName(*held[held.size() - 1 - suffix], *parsed[parsed.size() - 1 - suffix]))
                ++suffix;
        }
        // The unpaired held blocks go first; then every place of the new list is made in order.
        for (std::size_t i = prefix; i < held.size() - suffix; ++i) remove(*held[i]);
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            if (i < prefix)
                pair(parent, i, *held[i], *parsed[i]);
            else if (i >= parsed.size() - suffix)
                pair(parent, i, *held[held.size() - (parsed.size() - i)], *parsed[i]);
            else
                add(parent, i, *parsed[i]);
        }
    }

private:
    static bool sameName(const VKBlock& a, const VKBlock& b) { return a.getName().str() == b.getName().str(); }

    void remove(const VKBlock& block) { edits.push_back(Json{{"op", "remove"}, {"block", block.getHandle()}}); }

    // The index is the place in the new sibling list; it fits because the edits before it have
    // already made the places in front. The whole subtree travels along, so callers don't descend
    // into an added block.
    void add(const Json& parent, std::size_t index, const VKBlock& block) {
        edits.push_back(Json{{"op", "add"}, {"parent", parent}, {"index", index},
                             {"block", Json::parse(kxhost::blockToJson(block, true))}});
    }

    void pair(const Json& parent, std::size_t index, const VKBlock& held, const VKBlock& parsed) {
        // Both blocks are serialized to JSON only when their own fields differ. A false from
        // editFields comes before it has appended anything, so a replacement never follows
        // half-made edits of the same block.
        if (!kxhost::sameOwnFields(held, parsed) && !editFields(held, parsed)) {
            remove(held);
            add(parent, index, parsed);
            return;
        }
        if (!sameName(held, parsed))
            edits.push_back(Json{{"op", "rename"}, {"block", held.getHandle()},
                                 {"name", fl::i18n::to_string(parsed.getName().str())}});
        // Descends even when the pair itself is unchanged, as a difference may lie deeper.
        children(&held, held.children(), parsed.children());
    }

    /// The in-place edits of the fields that differ; false when the block must be replaced.
    bool editFields(const VKBlock& held, const VKBlock& parsed) {
        const Json from = Json::parse(kxhost::blockToJson(held, false));
        const Json to = Json::parse(kxhost::blockToJson(parsed, false));
        // Must stay ahead of every push_back below: the caller takes false to mean that no edit
        // was recorded.
        for (const char* name : kKindMembers)
            if (member(from, name) != member(to, name)) return false;
        const double handle = held.getHandle();
        const Json oldParams = member(from, "params"), newParams = member(to, "params");
        // Example: {a: 1, b: 2} becoming {b: 3, c: 4} gives removeParam a, then setParam b and
        // setParam c. When either side has no params object it counts as empty, so all are set or
        // all removed.
        if (oldParams != newParams) {
            if (oldParams.is_object())
                for (const auto& [name, value] : oldParams.items())
                    if (!newParams.is_object() || !newParams.contains(name))
                        edits.push_back(Json{{"op", "removeParam"}, {"block", handle}, {"name", name}});
            if (newParams.is_object())
                for (const auto& [name, value] : newParams.items())
                    if (member(oldParams.is_object() ? oldParams : Json::object(), name.c_str()) != value)
                        edits.push_back(Json{{"op", "setParam"}, {"block", handle}, {"name", name}, {"value", value}});
        }
        // The same scheme as params, but the JSON keys are numbers written as text, so stoi turns
        // them back for the edit.
        const Json oldInts = member(from, "intParams"), newInts = member(to, "intParams");
        if (oldInts != newInts) {
            if (oldInts.is_object())
                for (const auto& [number, value] : oldInts.items())
                    if (!newInts.is_object() || !newInts.contains(number))
                        edits.push_back(Json{{"op", "removeIntParam"}, {"block", handle}, {"number", std::stoi(number)}});
            if (newInts.is_object())
                for (const auto& [number, value] : newInts.items())
                    if (member(oldInts.is_object() ? oldInts : Json::object(), number.c_str()) != value)
                        edits.push_back(Json{{"op", "setIntParam"}, {"block", handle}, {"number", std::stoi(number)},
                                             {"value", value}});
        }
        // One edit carries both values, so a change of either sends both; an absent orientation
        // goes out as 0.
        if (member(from, "graphics") != member(to, "graphics") || member(from, "orientation") != member(to, "orientation")) {
            const Json orientation = member(to, "orientation");
            edits.push_back(Json{{"op", "setGraphics"}, {"block", handle}, {"graphics", member(to, "graphics")},
                                 {"orientation", orientation.is_null() ? Json(0) : orientation}});
        }
        // A port that the new text no longer has is sent as null.
        if (member(from, "port") != member(to, "port"))
            edits.push_back(Json{{"op", "setPort"}, {"block", handle}, {"port", member(to, "port")}});
        if (member(from, "inputPortDataTypes") != member(to, "inputPortDataTypes"))
            edits.push_back(Json{{"op", "setCompiledTypes"}, {"block", handle}, {"types", member(to, "inputPortDataTypes")}});
        return true;
    }
};

}  // namespace

// An empty array means that no difference was found, while nullopt means that no edit list can be
// used, so callers must tell the two apart.
std::optional<Json> editsBetween(const kxhost::Model& held, const kxhost::Model& parsed) {
    if (held.name() != parsed.name()) return std::nullopt;
    Differ differ;
    differ.children(nullptr, held.blocks(), parsed.blocks());
    return std::move(differ.edits);
}

}  // namespace vkcheck::lsp
