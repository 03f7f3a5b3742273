// The invariants of a model that every reader relies on, checked block by
// block after edits.

#include <string>
#include <unordered_set>
#include <vector>

#include <boost/locale/encoding_utf.hpp>

#include "BlockAccess_p.hpp"
#include "HandleRegistry_p.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/ModelEditor.hpp"

namespace kxhost {

namespace {

using RA = VKBlock::RuntimeAccess;

// Invalid UTF-16, such as a lone surrogate, is skipped rather than reported, because that is the
// default of boost's utf_to_utf.
std::string toU8(const std::u16string& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size());
}

// Builds the path from the parent's path and the block's own name, as a check on fullPath(), which
// climbs the parent links itself. A block without a parent goes directly under the model's name.
std::string pathUnder(const Model& model, const VKBlock* parent, const std::string& name) {
    const std::string base = parent ? parent->fullPath() : model.name();
    std::string path;
    path.reserve(base.size() + 1 + name.size());
    path.append(base).push_back('/');
    path.append(name);
    return path;
}

}  // namespace

// Walks the tree with an explicit stack and throws HostError at the first broken rule, so later
// blocks go unchecked. A parent is checked before its children, which lets the path and chart
// checks rely on the parent's own values.
void ModelEditor::verify(const Model& model) {
    std::unordered_set<double> handles;
    std::unordered_set<const VKBlockType*> types;
    for (const VKBlockType& type : model.types_) types.insert(&type);
    std::size_t count = 0;
    struct Item {
        const VKBlock* block;
        const VKBlock* parent;
        std::size_t depth;
    };
    std::vector<Item> stack;
    // Pushed in reverse so that blocks pop in model order, which makes the first one reported the
    // first in that order. Top-level blocks have no parent and depth 1.
    for (auto it = model.blocks().rbegin(); it != model.blocks().rend(); ++it) stack.push_back({it->get(), nullptr, 1});
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        const VKBlock& b = *item.block;
        ++count;
        const std::string where = "block '" + b.fullPath() + "' (handle " + detail::handleText(RA::handle(b)) + "): ";
        auto broken = [&](const std::string& what) { throw HostError(where + what, "kxhost:model:broken"); };
        if (modelOf(b) != &model) broken("belongs to another model");
        if (RA::parent(b) != item.parent) broken("its parent link is wrong");
        if (RA::pathName(b) != toU8(RA::name(b).str())) broken("its name in the full path is stale");
        if (b.fullPath() != pathUnder(model, item.parent, RA::pathName(b))) broken("its full path is wrong");
        // One level is enough: in chart C holding S holding B, S is inside because C is a chart,
        // and B because S is already inside.
        const bool inside = item.parent && (RA::insideChart(*item.parent) || RA::chart(*item.parent));
        if (RA::insideChart(b) != inside) broken("its chart ancestry is stale");
        if (!handles.insert(RA::handle(b)).second) broken("its handle is not unique");
        // Uniqueness within this model does not prove the lookup right, so the handle must also
        // lead back to this very object.
        if (blockByHandle(RA::handle(b)) != &b) broken("its handle does not find it");
        if (!RA::type(b) || !types.count(RA::type(b))) broken("its type descriptor is not the model's");
        if (item.depth > kMaxDepth) broken("lies deeper than " + std::to_string(kMaxDepth) + " levels");
        for (auto it = RA::children(b).rbegin(); it != RA::children(b).rend(); ++it)
            stack.push_back({it->get(), &b, item.depth + 1});
    }
    // Reached only when each block passed; it catches a stored count that drifted from the tree.
    if (count != model.blockCount())
        throw HostError("model '" + model.name() + "': counts " + std::to_string(model.blockCount()) +
                            " blocks, holds " + std::to_string(count),
                        "kxhost:model:broken");
}

}  // namespace kxhost
