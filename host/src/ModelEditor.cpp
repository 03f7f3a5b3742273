// Edits of loaded models and the writer of the model format. Every change of
// a block's place or name goes through Internals::refresh, so full paths,
// parent links and chart ancestry are derived in one place.

#include "kxhost/ModelEditor.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <boost/locale/encoding_utf.hpp>
#include <nlohmann/json.hpp>

#include "BlockTypes_p.hpp"
#include "HandleRegistry_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost {

namespace {

// Identifier that editError attaches to refused edits. Failed consistency checks and failed writes
// carry identifiers of their own, so a caller can tell the three apart.
const char* const kEditError = "kxhost:model:badEdit";

// Boost's default conversion skips ill-formed sequences instead of throwing. Callers that must
// refuse bad input therefore convert the result back and compare it with the original.
std::u16string toU16(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

std::string toU8(const std::u16string& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size());
}

// Seventeen significant digits are enough to tell any two doubles apart. With the default six,
// 1234567.125 would print as 1.23457e+06 and could not be matched to a handle.
std::string handleText(double handle) {
    std::ostringstream out;
    out.precision(17);
    out << handle;
    return out.str();
}

[[noreturn]] void editError(const std::string& message) { throw HostError(message, kEditError); }

}  // namespace

// Stateless helpers that work directly on the private fields of models and blocks. They record no
// undo step, so an editor method that changes something through them has to push the matching step
// itself.
struct ModelEditor::Internals {
    using Children = std::vector<std::unique_ptr<VKBlock>>;

    // A null parent stands for the top level, so callers treat top-level and nested blocks alike.
    // The result is the live list, not a copy.
    static Children& siblingsOf(Model& model, VKBlock* parent) {
        return parent ? parent->children_ : model.blocks_;
    }

    // Compares addresses, not names or handles. Failing to find the block means its parent link
    // and the child lists disagree, and the edit stops there.
    static std::size_t indexIn(const Children& siblings, const VKBlock* block) {
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == block) return i;
        editError("block '" + block->fullPath() + "' is not where its parent link says");
    }

    // Builds the expected path from the parent passed in rather than from the block's own link,
    // which lets verify compare the two. In a model named m, a top-level block A gives m/A and its
    // child B gives m/A/B.
    static std::string pathUnder(const Model& model, const VKBlock* parent, const std::string& name) {
        const std::string base = parent ? parent->fullPath() : model.name_;
        std::string path;
        path.reserve(base.size() + 1 + name.size());
        path.append(base).push_back('/');
        path.append(name);
        return path;
    }

    /// Derives the place-dependent state of the block and its subtree from its
    /// parent; full paths follow from the parent links and each block's own name.
    static void refresh(Model& model, VKBlock& block, VKBlock* parent) {
        block.parent_ = parent;
        block.model_ = &model;
        // Reads the parent's flag, so a parent has to be refreshed before its children. A chart
        // does not count as inside itself: for chart C holding S holding D, S and D get true,
        // while C gets true only if a chart lies above it.
        block.insideChart_ = parent && (parent->insideChart_ || parent->chart_);
        for (auto& child : block.children_) refresh(model, *child, &block);
    }

    // Visits the block before its children. The function may change a block's fields but must not
    // change the child list being walked.
    template <class Fn>
    static void forEach(VKBlock& block, Fn&& fn) {
        fn(block);
        for (auto& child : block.children_) forEach(*child, fn);
    }

    static std::size_t size(VKBlock& block) {
        std::size_t n = 0;
        forEach(block, [&](VKBlock&) { ++n; });
        return n;
    }

    /// Levels of the subtree, the block itself counting one.
    static std::size_t height(const VKBlock& block) {
        // A leaf gives 1. The depth of a new parent plus the height of a subtree is the level its
        // deepest block will have: under a parent at depth 3, a subtree of height 2 reaches level
        // 5.
        std::size_t deepest = 0;
        for (const auto& child : block.children_) deepest = std::max(deepest, height(*child));
        return deepest + 1;
    }

    /// Levels above and including the block (0 for the top level itself).
    static std::size_t depth(const VKBlock* block) {
        std::size_t n = 0;
        for (; block; block = block->parent_) ++n;
        return n;
    }

    // With findable false the handles stay registered but lead to no block, so a removed subtree
    // cannot be looked up and can still be bound again on undo.
    static void rebind(VKBlock& root, bool findable) {
        auto& registry = detail::HandleRegistry::instance();
        forEach(root, [&](VKBlock& b) { registry.rebind(b.handle_, findable ? &b : nullptr); });
    }

    /// Gives up the handles of a subtree that is about to be destroyed.
    static void releaseHandles(Model& model, VKBlock& root) {
        auto& registry = detail::HandleRegistry::instance();
        // All handles of the subtree are unbound before the first eraseIfEmpty, so a range shared
        // by several of its blocks can be found empty.
        rebind(root, false);
        forEach(root, [&](VKBlock& b) {
            // A nonzero result identifies a range that has just been erased, and the model must
            // drop it from its own list too. The order of that list does not matter, so the last
            // entry fills the gap.
            if (const std::uint64_t erased = registry.eraseIfEmpty(b.handle_)) {
                auto& ranges = model.handleRanges_;
                const auto it = std::find(ranges.begin(), ranges.end(), erased);
                if (it != ranges.end()) {
                    *it = ranges.back();
                    ranges.pop_back();
                }
            }
        });
    }

    /// Moves everything a block holds to another object of the other class.
    static void moveFields(VKBlock& from, VKBlock& to) {
        // Covers the fields of VKBlock only; port fields are the caller's concern. A field added
        // to VKBlock must be added here as well, or setPort will lose it. The registry is not
        // touched, so callers rebind the handle afterwards.
        to.handle_ = from.handle_;
        to.type_ = from.type_;
        to.name_ = std::move(from.name_);
        to.pathName_ = std::move(from.pathName_);
        to.parent_ = from.parent_;
        to.model_ = from.model_;
        to.defaultName_ = from.defaultName_;
        to.subsystem_ = from.subsystem_;
        to.virtual_ = from.virtual_;
        to.function_ = from.function_;
        to.chart_ = from.chart_;
        to.insideChart_ = from.insideChart_;
        to.entry_ = from.entry_;
        to.params_ = std::move(from.params_);
        to.intParams_ = std::move(from.intParams_);
        to.compBlock_ = std::move(from.compBlock_);
        to.graphics_ = std::move(from.graphics_);
        to.children_ = std::move(from.children_);
        to.orientation_ = from.orientation_;
        // The children still point at the old object, which is about to leave the tree.
        for (auto& child : to.children_) child->parent_ = &to;
    }

    static void setPortFields(NumberedPortBlock& port, const PortSpec& spec) {
        port.composite_ = spec.composite;
        port.portName_ = toU16(spec.portName);
        port.element_ = toU16(spec.element);
    }

    // Blocks keep the returned pointer, so types_ must be a container whose push_back leaves
    // existing elements in place. Both code and name have to match for a descriptor to be shared.
    // Undoing an add leaves the descriptor in the list.
    static const VKBlockType* intern(Model& model, const VKBlockType& type) {
        for (const VKBlockType& known : model.types_)
            if (known.typeCode == type.typeCode && known.typeName.str() == type.typeName.str()) return &known;
        model.types_.push_back(type);
        return &model.types_.back();
    }

    // Only the owning pointer moves. The block stays at its address, so references to it and
    // handles bound to it remain good.
    static std::unique_ptr<VKBlock> takeBlock(Model& donor) {
        std::unique_ptr<VKBlock> block = std::move(donor.blocks_.front());
        donor.blocks_.clear();
        return block;
    }

    static std::size_t adopt(Model& model, Model& donor, VKBlock& root) {
        // The descriptors in use so far belong to the donor and die with it, so each block is
        // switched to an equal one owned by the receiving model.
        forEach(root, [&](VKBlock& b) { b.type_ = intern(model, *b.type_); });
        const std::size_t n = donor.blockCount_;
        model.handleRanges_.insert(model.handleRanges_.end(), donor.handleRanges_.begin(), donor.handleRanges_.end());
        donor.handleRanges_.clear();  // the donor's handles are the model's now
        donor.blockCount_ = 0;
        model.blockCount_ += n;
        return n;
    }

    static void writeText(std::ostream& out, const std::string& text) {
        // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would
        // throw halfway through the output. Non-ASCII characters are written as they are, not as
        // escapes.
        out << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    // Most optional keys are left out when they hold their default, which keeps the output short.
    // Handles are not written.
    static void writeBlock(std::ostream& out, const VKBlock& b) {
        out << "{\"name\":";
        writeText(out, toU8(b.name_.str()));
        out << ",\"type\":";
        writeText(out, toU8(b.type_->typeName.str()));
        out << ",\"typeCode\":" << b.type_->typeCode;
        if (b.defaultName_) out << ",\"defaultName\":true";
        // The type code already implies whether a block is a subsystem, so the flag is written
        // only when it differs. A block with kSubsystemTypeCode and the flag cleared gets false; a
        // block of another type with the flag set gets true.
        if (b.subsystem_ != (b.type_->typeCode == detail::kSubsystemTypeCode))
            out << ",\"subsystem\":" << (b.subsystem_ ? "true" : "false");
        if (b.virtual_) out << ",\"virtual\":true";
        if (b.function_) out << ",\"function\":true";
        if (b.chart_) out << ",\"chart\":true";
        if (!b.params_.empty()) {
            out << ",\"params\":{";
            for (std::size_t i = 0; i < b.params_.size(); ++i) {
                if (i) out << ',';
                writeText(out, b.params_[i].first);
                out << ':';
                writeText(out, toU8(b.params_[i].second));
            }
            out << '}';
        }
        if (!b.intParams_.empty()) {
            out << ",\"intParams\":{";
            for (std::size_t i = 0; i < b.intParams_.size(); ++i) {
                if (i) out << ',';
                // JSON object keys must be strings, so the number is put in quotes: parameter 5
                // with value 7 becomes "5":7.
                out << '"' << b.intParams_[i].first << "\":" << b.intParams_[i].second;
            }
            out << '}';
        }
        // Tests for the record, not for its contents: a compiled block without inputs writes an
        // empty array, which differs from having no compiled record at all.
        if (b.compBlock_) {
            out << ",\"inputPortDataTypes\":[";
            const auto& types = b.compBlock_->inputPortDataTypes();
            for (std::size_t i = 0; i < types.size(); ++i) out << (i ? "," : "") << types[i];
            out << ']';
        }
        if (b.orientation_) out << ",\"orientation\":" << b.orientation_;
        if (b.entry_.attributeCode) out << ",\"attributeCode\":" << b.entry_.attributeCode;
        if (const VKGraphicalRecord* g = b.graphics_.get()) {
            out << ",\"graphics\":{\"showName\":" << (g->showName ? "true" : "false")
                << ",\"namePlacement\":" << g->namePlacement;
            if (g->mask) {
                out << ",\"maskType\":";
                writeText(out, toU8(g->mask->getMaskType()));
            }
            out << '}';
        }
        // The port data lives in the derived class, so the object's class and not its type
        // descriptor decides whether this section appears.
        if (const auto* port = dynamic_cast<const NumberedPortBlock*>(&b)) {
            out << ",\"port\":{\"composite\":" << (port->composite_ ? "true" : "false") << ",\"portName\":";
            writeText(out, toU8(port->portName_));
            out << ",\"element\":";
            writeText(out, toU8(port->element_));
            out << '}';
        }
        if (!b.children_.empty()) {
            out << ",\"blocks\":[";
            for (std::size_t i = 0; i < b.children_.size(); ++i) {
                if (i) out << ',';
                writeBlock(out, *b.children_[i]);
            }
            out << ']';
        }
        out << '}';
    }

    static std::string modelJson(const Model& model) {
        std::ostringstream out;
        out << "{\"name\":";
        writeText(out, model.name_);
        out << ",\"blocks\":[";
        for (std::size_t i = 0; i < model.blocks_.size(); ++i) {
            // Each top-level block starts on its own line; nested blocks stay on the line of their
            // ancestor.
            out << (i ? ",\n" : "\n");
            writeBlock(out, *model.blocks_[i]);
        }
        out << "\n]}\n";
        return out.str();
    }

    // Throws at the first broken rule and changes nothing. It recomputes paths, ancestry and the
    // block count independently, so an edit that forgot to maintain one of them shows up here.
    static void verify(const Model& model) {
        std::unordered_set<double> handles;
        std::unordered_set<const VKBlockType*> types;
        for (const VKBlockType& type : model.types_) types.insert(&type);
        std::size_t count = 0;
        struct Item {
            const VKBlock* block;
            const VKBlock* parent;
            std::size_t depth;
        };
        // The walk keeps its own stack instead of recursing. Pushing siblings in reverse makes
        // them pop in document order, so the error names the first broken block in that order.
        std::vector<Item> stack;
        for (auto it = model.blocks_.rbegin(); it != model.blocks_.rend(); ++it) stack.push_back({it->get(), nullptr, 1});
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const VKBlock& b = *item.block;
            ++count;
            const std::string where = "block '" + b.fullPath() + "' (handle " + handleText(b.handle_) + "): ";
            auto broken = [&](const std::string& what) { throw HostError(where + what, "kxhost:model:broken"); };
            if (b.model_ != &model) broken("belongs to another model");
            if (b.parent_ != item.parent) broken("its parent link is wrong");
            // name_ and pathName_ hold the same name in UTF-16 and UTF-8, and rename has to change
            // both together.
            if (b.pathName_ != toU8(b.name_.str())) broken("its name in the full path is stale");
            if (b.fullPath() != pathUnder(model, item.parent, b.pathName_)) broken("its full path is wrong");
            const bool inside = item.parent && (item.parent->insideChart_ || item.parent->chart_);
            if (b.insideChart_ != inside) broken("its chart ancestry is stale");
            if (!handles.insert(b.handle_).second) broken("its handle is not unique");
            // Catches a block that was moved to a new object or put back into the tree without its
            // handle being bound again.
            if (blockByHandle(b.handle_) != &b) broken("its handle does not find it");
            if (!b.type_ || !types.count(b.type_)) broken("its type descriptor is not the model's");
            if (item.depth > kMaxDepth) broken("lies deeper than " + std::to_string(kMaxDepth) + " levels");
            for (auto it = b.children_.rbegin(); it != b.children_.rend(); ++it)
                stack.push_back({it->get(), &b, item.depth + 1});
        }
        // blockCount_ is adjusted by hand in add, in remove and in their undo steps, so it is
        // compared with the blocks actually reached.
        if (count != model.blockCount_)
            throw HostError("model '" + model.name_ + "': counts " + std::to_string(model.blockCount_) + " blocks, holds " +
                                std::to_string(count),
                            "kxhost:model:broken");
    }
};

// The model must outlive the editor, because the destructor may still have edits to undo on it.
ModelEditor::ModelEditor(Model& model) : model_(model) {}

// Edits that were not committed are undone, so leaving a scope early through an exception restores
// the model. After commit there is nothing left to undo.
ModelEditor::~ModelEditor() { rollback(); }

// The lookup spans all loaded models, hence the check that the block belongs to this one. A
// removed block's handle finds nothing, so it is refused like an unknown one.
VKBlock& ModelEditor::mutableBlock(double handle) {
    const VKBlock* found = blockByHandle(handle);
    if (!found || found->model_ != &model_)
        editError("model '" + model_.name_ + "' has no block with handle " + handleText(handle));
    return const_cast<VKBlock&>(*found);
}

// The cast only reuses the lookup and its error; nothing is modified. The reference should not be
// kept across setPort, which may put another object in the block's place.
const VKBlock& ModelEditor::block(double handle) const { return const_cast<ModelEditor*>(this)->mutableBlock(handle); }

void ModelEditor::rename(double handle, const std::string& name) {
    VKBlock& b = mutableBlock(handle);
    std::u16string text = toU16(name);
    // Bad bytes vanish in the conversion, so the round trip exposes them: a, 0xFF, b comes back as
    // ab. The check runs before any change, so a refused name leaves the block as it was.
    if (toU8(text) != name) editError("the new name of block '" + b.fullPath() + "' is not valid UTF-8");
    // Paths of descendants need no update, since they are built from the parent links and each
    // block's own name.
    vksvString old = std::exchange(b.name_, vksvString(std::move(text)));
    std::string oldPathName = std::exchange(b.pathName_, name);
    undo_.push_back([&b, old = std::move(old), oldPathName = std::move(oldPathName)]() mutable {
        b.name_ = std::move(old);
        b.pathName_ = std::move(oldPathName);
    });
}

void ModelEditor::setTextParam(double handle, const std::string& name, const std::string& value) {
    VKBlock& b = mutableBlock(handle);
    std::u16string text = toU16(value);
    if (toU8(text) != value) editError("the value of parameter '" + name + "' is not valid UTF-8");
    for (auto& param : b.params_) {
        if (param.first != name) continue;
        std::u16string old = std::exchange(param.second, std::move(text));
        // The step finds the parameter by name again, because adding or removing others may have
        // reallocated the vector since.
        undo_.push_back([&b, name, old = std::move(old)]() mutable {
            for (auto& p : b.params_)
                if (p.first == name) p.second = std::move(old);
        });
        return;
    }
    b.params_.emplace_back(name, std::move(text));
    // Undo steps run newest first, so by the time this one runs the added parameter is the last
    // entry again.
    undo_.push_back([&b] { b.params_.pop_back(); });
}

void ModelEditor::removeTextParam(double handle, const std::string& name) {
    VKBlock& b = mutableBlock(handle);
    for (std::size_t i = 0; i < b.params_.size(); ++i) {
        if (b.params_[i].first != name) continue;
        auto old = std::move(b.params_[i]);
        b.params_.erase(b.params_.begin() + static_cast<std::ptrdiff_t>(i));
        // Puts the parameter back at its old index, because the writer outputs parameters in list
        // order.
        undo_.push_back([&b, i, old = std::move(old)]() mutable {
            b.params_.insert(b.params_.begin() + static_cast<std::ptrdiff_t>(i), std::move(old));
        });
        return;
    }
    editError("block '" + b.fullPath() + "' has no parameter '" + name + "'");
}

void ModelEditor::setIntParam(double handle, std::int32_t number, std::int32_t value) {
    VKBlock& b = mutableBlock(handle);
    for (auto& param : b.intParams_) {
        if (param.first != number) continue;
        const std::int32_t old = std::exchange(param.second, value);
        undo_.push_back([&b, number, old] {
            for (auto& p : b.intParams_)
                if (p.first == number) p.second = old;
        });
        return;
    }
    b.intParams_.emplace_back(number, value);
    undo_.push_back([&b] { b.intParams_.pop_back(); });
}

void ModelEditor::removeIntParam(double handle, std::int32_t number) {
    VKBlock& b = mutableBlock(handle);
    for (std::size_t i = 0; i < b.intParams_.size(); ++i) {
        if (b.intParams_[i].first != number) continue;
        const auto old = b.intParams_[i];
        b.intParams_.erase(b.intParams_.begin() + static_cast<std::ptrdiff_t>(i));
        // Index i is valid again when this runs, as all later changes to the list have been undone
        // by then.
        undo_.push_back([&b, i, old] { b.intParams_.insert(b.intParams_.begin() + static_cast<std::ptrdiff_t>(i), old); });
        return;
    }
    editError("block '" + b.fullPath() + "' has no integer parameter " + std::to_string(number));
}

// Replaces the whole record and merges nothing: an empty optional removes the record, and a spec
// without maskType drops an existing mask.
void ModelEditor::setGraphics(double handle, const std::optional<GraphicsSpec>& graphics) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKGraphicalRecord> record;
    if (graphics) {
        record = std::make_unique<VKGraphicalRecord>();
        record->showName = graphics->showName;
        record->namePlacement = graphics->namePlacement;
        if (graphics->maskType) record->mask = std::make_unique<VKMaskObject>(toU16(*graphics->maskType));
    }
    // The unique_ptr is wrapped in a shared_ptr so that the closure stays copyable, as a
    // std::function requires of its target.
    auto old = std::make_shared<std::unique_ptr<VKGraphicalRecord>>(std::exchange(b.graphics_, std::move(record)));
    undo_.push_back([&b, old] { b.graphics_ = std::move(*old); });
}

void ModelEditor::setOrientation(double handle, std::int32_t orientation) {
    VKBlock& b = mutableBlock(handle);
    const std::int32_t old = std::exchange(b.orientation_, orientation);
    undo_.push_back([&b, old] { b.orientation_ = old; });
}

// An empty optional removes the compiled record, while an empty vector keeps a record with no
// input types. The writer distinguishes the two.
void ModelEditor::setCompiledTypes(double handle, const std::optional<std::vector<std::int32_t>>& types) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKCompBlock> compiled;
    if (types) compiled = std::make_unique<VKCompBlock>(*types);
    auto old = std::make_shared<std::unique_ptr<VKCompBlock>>(std::exchange(b.compBlock_, std::move(compiled)));
    undo_.push_back([&b, old] { b.compBlock_ = std::move(*old); });
}

// There are three cases. A port that stays a port is updated in place, a plain block asked to be
// plain is left alone without an undo step, and otherwise the object has to be replaced, since a
// C++ object cannot change its class.
void ModelEditor::setPort(double handle, const std::optional<PortSpec>& port) {
    VKBlock& b = mutableBlock(handle);
    auto* existing = dynamic_cast<NumberedPortBlock*>(&b);
    if (port && existing) {
        auto old = std::make_shared<PortSpec>();
        old->composite = existing->composite_;
        old->portName = toU8(existing->portName_);
        old->element = toU8(existing->element_);
        Internals::setPortFields(*existing, *port);
        undo_.push_back([existing, old] { Internals::setPortFields(*existing, *old); });
        return;
    }
    if (!port && !existing) return;

    // The class changes: a new object takes the block's place, handle and children.
    VKBlock* parent = const_cast<VKBlock*>(b.parent_);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t index = Internals::indexIn(siblings, &b);
    std::unique_ptr<VKBlock> replacement;
    if (port) {
        auto made = std::unique_ptr<NumberedPortBlock>(new NumberedPortBlock());
        Internals::setPortFields(*made, *port);
        replacement = std::move(made);
    } else {
        replacement.reset(new VKBlock());
    }
    Internals::moveFields(b, *replacement);
    // The emptied original is kept alive in the undo step because earlier steps refer to it by
    // address. Rolling back must restore that very object, not an equal one.
    auto original = std::make_shared<std::unique_ptr<VKBlock>>(std::exchange(siblings[index], std::move(replacement)));
    detail::HandleRegistry::instance().rebind(siblings[index]->handle_, siblings[index].get());
    undo_.push_back([this, parent, index, original] {
        auto& slots = Internals::siblingsOf(model_, parent);
        // Fields go back into the original before it retakes the slot, because assigning the slot
        // destroys the replacement. The handle is bound last, to the object that stays.
        Internals::moveFields(*slots[index], **original);
        slots[index] = std::move(*original);
        detail::HandleRegistry::instance().rebind(slots[index]->handle_, slots[index].get());
    });
}

// Handle 0 means the top level, and an index past the end appends. The returned handle belongs to
// the root of the added subtree.
double ModelEditor::add(double parentHandle, std::size_t index, std::string_view blockJson) {
    VKBlock* parent = parentHandle == 0 ? nullptr : &mutableBlock(parentHandle);
    std::string wrapped;
    // The text put around the block has 23 characters, so 32 spare bytes avoid a reallocation.
    wrapped.reserve(blockJson.size() + 32);
    wrapped.append("{\"name\":\"\",\"blocks\":[").append(blockJson).append("]}");
    // Wrapping the block in a nameless model lets the ordinary parser read it. The result is a
    // temporary donor whose contents are then taken over.
    std::unique_ptr<Model> donor = parseModel(wrapped, "the added block");
    // The text is placed inside an array, so it could hold no block or several separated by
    // commas.
    if (donor->blocks_.size() != 1) editError("an added block must be one block object");
    VKBlock& root = *donor->blocks_.front();
    if (Internals::depth(parent) + Internals::height(root) > kMaxDepth)
        editError("the added block would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    // All refusals lie above this point. Adoption must happen while the donor still owns its
    // descriptors and its count, and before its block is taken out.
    const std::size_t n = Internals::adopt(model_, *donor, root);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t at = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), Internals::takeBlock(*donor));
    // Until now the subtree still names the donor as its model, and the donor is destroyed when
    // this method returns.
    Internals::refresh(model_, root, parent);
    VKBlock* added = &root;
    undo_.push_back([this, parent, added, n] {
        auto& slots = Internals::siblingsOf(model_, parent);
        const std::size_t i = Internals::indexIn(slots, added);
        std::unique_ptr<VKBlock> gone = std::move(slots[i]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        model_.blockCount_ -= n;
        // The handles are released while the blocks still exist, since the release reads them from
        // the subtree; gone destroys it afterwards.
        Internals::releaseHandles(model_, *gone);
    });
    return root.handle_;
}

void ModelEditor::remove(double handle) {
    VKBlock& b = mutableBlock(handle);
    VKBlock* parent = const_cast<VKBlock*>(b.parent_);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t index = Internals::indexIn(siblings, &b);
    const std::size_t n = Internals::size(b);
    // The subtree is parked rather than destroyed, so b stays usable below and older undo steps
    // that refer to these blocks remain valid until commit.
    removed_.push_back(std::move(siblings[index]));
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
    Internals::rebind(b, false);
    model_.blockCount_ -= n;
    undo_.push_back([this, parent, index, n] {
        auto& slots = Internals::siblingsOf(model_, parent);
        // Removals are undone in reverse order, so the last parked subtree is the one this step
        // removed. Its parent links and chart flags were never cleared and need no refresh.
        Internals::rebind(*removed_.back(), true);
        slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(index), std::move(removed_.back()));
        removed_.pop_back();
        model_.blockCount_ += n;
    });
}

void ModelEditor::move(double handle, double parentHandle, std::size_t index) {
    VKBlock& b = mutableBlock(handle);
    VKBlock* target = parentHandle == 0 ? nullptr : &mutableBlock(parentHandle);
    // Walks from the target to the top level. Meeting the block there, or as the target itself,
    // would make the subtree its own ancestor and cut it off from the model.
    for (const VKBlock* above = target; above; above = above->parent_)
        if (above == &b) editError("block '" + b.fullPath() + "' cannot move below itself");
    if (Internals::depth(target) + Internals::height(b) > kMaxDepth)
        editError("block '" + b.fullPath() + "' would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    VKBlock* from = const_cast<VKBlock*>(b.parent_);
    auto& oldSiblings = Internals::siblingsOf(model_, from);
    const std::size_t oldIndex = Internals::indexIn(oldSiblings, &b);
    std::unique_ptr<VKBlock> moving = std::move(oldSiblings[oldIndex]);
    oldSiblings.erase(oldSiblings.begin() + static_cast<std::ptrdiff_t>(oldIndex));
    auto& newSiblings = Internals::siblingsOf(model_, target);
    // The index counts positions after the block has been taken out. With siblings A, B, C, moving
    // A to index 1 under the same parent gives B, A, C.
    const std::size_t at = std::min(index, newSiblings.size());
    newSiblings.insert(newSiblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
    Internals::refresh(model_, b, target);
    undo_.push_back([this, &b, from, oldIndex, target] {
        auto& slots = Internals::siblingsOf(model_, target);
        const std::size_t i = Internals::indexIn(slots, &b);
        std::unique_ptr<VKBlock> back = std::move(slots[i]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        auto& home = Internals::siblingsOf(model_, from);
        home.insert(home.begin() + static_cast<std::ptrdiff_t>(oldIndex), std::move(back));
        // Moving back changes the parent and possibly the chart ancestry, so the whole subtree is
        // derived again from its old parent.
        Internals::refresh(model_, b, from);
    });
}

void ModelEditor::commit() {
    // The undo steps go first, as they hold references to blocks that are destroyed below. From
    // here on the edits are final, and the editor can be used for a new set.
    undo_.clear();
    for (auto& gone : removed_) Internals::releaseHandles(model_, *gone);
    removed_.clear();
}

void ModelEditor::rollback() {
    while (!undo_.empty()) {
        // The step is taken off the list before it runs. Newest first is essential: each step
        // relies on the indices, counts and addresses that held just after its own edit.
        auto step = std::move(undo_.back());
        undo_.pop_back();
        step();
    }
    removed_.clear();  // every removal was undone: nothing left here
}

void ModelEditor::verify(const Model& model) { Internals::verify(model); }

std::string modelToJson(const Model& model) { return ModelEditor::Internals::modelJson(model); }

// The text is built in full and written to a neighbouring file first, so a failed write leaves the
// existing file at path untouched.
void saveModelFile(const Model& model, const std::string& path) {
    const std::string text = modelToJson(model);
    const std::string temporary = path + ".saving";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing pushes buffered data out now, so a full disk shows in the stream state tested
        // next.
        out.flush();
        if (!out) {
            // The reason is copied before std::remove, which may overwrite errno.
            const std::string reason = std::strerror(errno);
            std::remove(temporary.c_str());
            throw HostError(path + ": cannot be written: " + reason, "kxhost:model:write");
        }
    }
    // The stream's scope has ended, so the temporary file is closed before it is renamed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::remove(temporary.c_str());
        throw HostError(path + ": cannot be written: " + reason, "kxhost:model:write");
    }
}

}  // namespace kxhost
