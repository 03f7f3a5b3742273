// Edits of loaded models and their undo. Every change of a block's place or
// name goes through Internals::refresh, so full paths, parent links and chart
// ancestry are derived in one place.

#include "kxhost/ModelEditor.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <boost/locale/encoding_utf.hpp>

#include "BlockAccess_p.hpp"
#include "BlockTypes_p.hpp"
#include "HandleRegistry_p.hpp"
#include "json/EntryIndex_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost {

namespace {

const char* const kEditError = "kxhost:model:badEdit";

// Boost's default conversion drops malformed sequences instead of failing. Callers that must
// refuse such text convert the result back and compare: "a", a stray 0xFF byte and "b" come back
// as "ab", which differs from the input.
std::u16string toU16(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

std::string toU8(const std::u16string& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size());
}

[[noreturn]] void editError(const std::string& message) { throw HostError(message, kEditError); }

using RA = VKBlock::RuntimeAccess;

}  // namespace

// Tree operations shared by the edits and their undo steps. None of them records an undo step, so
// whoever calls one on the model has to push the reverse itself.
struct ModelEditor::Internals {
    using Children = std::vector<std::unique_ptr<VKBlock>>;

    // A null parent stands for the top level, here and wherever a parent pointer is passed.
    static Children& siblingsOf(Model& model, VKBlock* parent) {
        return parent ? RA::children(*parent) : model.blocks_;
    }

    /// The parent link is const for the checks that read it; the editor owns the whole model.
    static VKBlock* parentOf(VKBlock& block) { return const_cast<VKBlock*>(RA::parent(block)); }

    // Linear search by address. It throws when the parent link and the child list disagree, so
    // callers can index with the result unchecked.
    static std::size_t indexIn(const Children& siblings, const VKBlock* block) {
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == block) return i;
        editError("block '" + block->fullPath() + "' is not where its parent link says");
    }

    /// Derives the place-dependent state of the block and its subtree from its
    /// parent; full paths follow from the parent links and each block's own name.
    static void refresh(Model& model, VKBlock& block, VKBlock* parent) {
        // Runs from the top down, since each block reads the chart state its parent has just been
        // given. With a chart C holding S, and S holding T, S is inside because C is a chart and T
        // because S is inside; C itself is inside only if something above it is.
        RA::parent(block) = parent;
        RA::setModel(block, model);
        RA::insideChart(block) = parent && (RA::insideChart(*parent) || RA::chart(*parent));
        for (auto& child : RA::children(block)) refresh(model, *child, &block);
    }

    // Visits the block before its children. The callable is passed down as one object, so what it
    // gathers covers the whole subtree.
    template <class Fn>
    static void forEach(VKBlock& block, Fn&& fn) {
        fn(block);
        for (auto& child : RA::children(block)) forEach(*child, fn);
    }

    static std::size_t size(VKBlock& block) {
        std::size_t n = 0;
        forEach(block, [&](VKBlock&) { ++n; });
        return n;
    }

    /// Levels of the subtree, the block itself counting one.
    static std::size_t height(const VKBlock& block) {
        std::size_t deepest = 0;
        for (const auto& child : RA::children(block)) deepest = std::max(deepest, height(*child));
        return deepest + 1;
    }

    /// Levels above and including the block (0 for the top level itself).
    static std::size_t depth(const VKBlock* block) {
        // Added to height, this gives the deepest level a subtree would reach: below a parent of
        // depth 3, a subtree of height 2 fills levels 4 and 5, and 3 + 2 = 5 is what is held
        // against kMaxDepth.
        std::size_t n = 0;
        for (; block; block = RA::parent(*block)) ++n;
        return n;
    }

    // Points the handles of the whole subtree at their blocks, or at null. The blocks keep their
    // handle values either way, which lets a removal be undone under the same handles.
    static void rebind(VKBlock& root, bool findable) {
        auto& registry = detail::HandleRegistry::instance();
        forEach(root, [&](VKBlock& b) { registry.rebind(RA::handle(b), findable ? &b : nullptr); });
    }

    /// Gives up the handles of a subtree that is about to be destroyed.
    static void releaseHandles(Model& model, VKBlock& root) {
        auto& registry = detail::HandleRegistry::instance();
        // The whole subtree is unbound before the first eraseIfEmpty, so that call does not meet a
        // handle of this subtree that is still bound. The blocks must still exist here, as their
        // handles are read from them.
        rebind(root, false);
        forEach(root, [&](VKBlock& b) {
            if (const std::uint64_t erased = registry.eraseIfEmpty(RA::handle(b))) {
                auto& ranges = model.handleRanges_;
                const auto it = std::find(ranges.begin(), ranges.end(), erased);
                // The last range fills the gap, so the order of handleRanges_ carries no meaning:
                // erasing 5 from 5, 9, 12 leaves 12, 9.
                if (it != ranges.end()) {
                    *it = ranges.back();
                    ranges.pop_back();
                }
            }
        });
    }

    /// Moves everything a block holds to another object of the other class.
    static void moveFields(VKBlock& from, VKBlock& to) {
        // Port fields are not carried, because only one of the two classes has them. Afterwards
        // both objects hold the same handle, and the caller still has to swap the sibling slot and
        // rebind the registry. The source is left without its names, lists, records and children.
        RA::handle(to) = RA::handle(from);
        RA::type(to) = RA::type(from);
        RA::name(to) = std::move(RA::name(from));
        RA::pathName(to) = std::move(RA::pathName(from));
        RA::parent(to) = RA::parent(from);
        if (const Model* owner = RA::model(from)) RA::setModel(to, *owner);
        RA::defaultName(to) = RA::defaultName(from);
        RA::subsystem(to) = RA::subsystem(from);
        RA::isVirtual(to) = RA::isVirtual(from);
        RA::function(to) = RA::function(from);
        RA::chart(to) = RA::chart(from);
        RA::insideChart(to) = RA::insideChart(from);
        RA::entry(to) = RA::entry(from);
        RA::nameBegin(to) = RA::nameBegin(from);
        RA::nameEnd(to) = RA::nameEnd(from);
        RA::params(to) = std::move(RA::params(from));
        RA::intParams(to) = std::move(RA::intParams(from));
        RA::compBlock(to) = std::move(RA::compBlock(from));
        RA::graphics(to) = std::move(RA::graphics(from));
        RA::children(to) = std::move(RA::children(from));
        RA::orientation(to) = RA::orientation(from);
        // The children still link to the old object; a walk up from them would otherwise pass
        // through a block that is no longer in the tree.
        for (auto& child : RA::children(to)) RA::parent(*child) = &to;
    }

    static void setPortFields(NumberedPortBlock& port, const PortSpec& spec) {
        RA::composite(port) = spec.composite;
        RA::portName(port) = toU16(spec.portName);
        RA::element(port) = toU16(spec.element);
    }

    // Returns the model's own type with the same code and name, adding a copy if there is none.
    // Blocks keep the returned address, so types_ has to be a container whose push_back leaves
    // existing elements where they are.
    static const VKBlockType* intern(Model& model, const VKBlockType& type) {
        for (const VKBlockType& known : model.types_)
            if (known.typeCode == type.typeCode && known.typeName.str() == type.typeName.str()) return &known;
        model.types_.push_back(type);
        return &model.types_.back();
    }

    // Expects a donor with exactly one top-level block, which add checks first. The clear drops
    // the null slot left by the move.
    static std::unique_ptr<VKBlock> takeBlock(Model& donor) {
        std::unique_ptr<VKBlock> block = std::move(donor.blocks_.front());
        donor.blocks_.clear();
        return block;
    }

    // Transfers the bookkeeping, not the block itself, which takeBlock hands over. Types must be
    // interned while the donor lives, since the blocks point into its type list. The returned
    // count is what undoing the addition subtracts again.
    static std::size_t adopt(Model& model, Model& donor, VKBlock& root) {
        forEach(root, [&](VKBlock& b) {
            RA::type(b) = intern(model, *RA::type(b));
            RA::nameEnd(b) = 0;  // it stands in no file until the model is saved and read again
        });
        const std::size_t n = donor.blockCount_;
        model.handleRanges_.insert(model.handleRanges_.end(), donor.handleRanges_.begin(), donor.handleRanges_.end());
        donor.handleRanges_.clear();  // the donor's handles are the model's now
        donor.blockCount_ = 0;
        model.blockCount_ += n;
        return n;
    }
};

/// The parameter lists of the blocks this transaction edits, indexed so that
/// each edit of a long list costs the same. An index follows the edits that
/// append to or change an entry of its list; whatever else changes the list
/// (an entry erased, the list moved to another block) drops it, and undoing
/// drops them all.
struct ModelEditor::ParamIndexes {
    using TextParams = std::vector<std::pair<std::string, std::u16string>>;
    using IntParams = std::vector<std::pair<std::int32_t, std::int32_t>>;

    // Keyed by block address, so an entry must go before its block is destroyed or its lists move
    // elsewhere.
    template <class Entries>
    using Indexes = std::unordered_map<const VKBlock*, detail::EntryIndex<Entries>>;

    // Builds the index at the first edit of a block's list and reuses it afterwards. References to
    // unordered_map elements survive a rehash, so indexing another block does not invalidate the
    // one returned.
    template <class Entries>
    static detail::EntryIndex<Entries>& of(Indexes<Entries>& indexes, const VKBlock& block, const Entries& entries) {
        const auto [found, fresh] = indexes.try_emplace(&block);
        if (fresh) found->second.bind(entries);
        return found->second;
    }

    detail::EntryIndex<TextParams>& text(VKBlock& block) { return of(texts, block, RA::params(block)); }
    detail::EntryIndex<IntParams>& numbers(VKBlock& block) { return of(integers, block, RA::intParams(block)); }

    void drop(const VKBlock& block) {
        texts.erase(&block);
        integers.erase(&block);
    }
    void clear() {
        texts.clear();
        integers.clear();
    }

    Indexes<TextParams> texts;
    Indexes<IntParams> integers;
};

ModelEditor::ModelEditor(Model& model) : model_(model), indexes_(std::make_unique<ParamIndexes>()) {}

// Edits that were not committed are undone here, so the model must outlive the editor.
ModelEditor::~ModelEditor() { rollback(); }

// A handle may well lead to a block of another loaded model, so being found is not enough: the
// block must belong to the model being edited.
const VKBlock& ModelEditor::block(double handle) const {
    const VKBlock* found = blockByHandle(handle);
    if (!found || modelOf(*found) != &model_)
        editError("model '" + model_.name_ + "' has no block with handle " + detail::handleText(handle));
    return *found;
}

// The handle registry hands blocks out const to the checks; this one is of the model being edited.
VKBlock& ModelEditor::mutableBlock(double handle) { return const_cast<VKBlock&>(block(handle)); }

void ModelEditor::rename(double handle, const std::string& name) {
    VKBlock& b = mutableBlock(handle);
    std::u16string text = toU16(name);
    // Checked before anything is changed, so a refused name leaves the block and the undo list
    // alone.
    if (toU8(text) != name) editError("the new name of block '" + b.fullPath() + "' is not valid UTF-8");
    vksvString old = std::exchange(RA::name(b), vksvString(std::move(text)));
    std::string oldPathName = std::exchange(RA::pathName(b), name);
    const std::uint32_t oldNameEnd = std::exchange(RA::nameEnd(b), 0);  // the file holds the old name
    undo_.push_back([&b, old = std::move(old), oldPathName = std::move(oldPathName), oldNameEnd]() mutable {
        RA::name(b) = std::move(old);
        RA::pathName(b) = std::move(oldPathName);
        RA::nameEnd(b) = oldNameEnd;
    });
}

namespace {

/// Sets the value of the entry with that key, appending one when the list has
/// none; the undo step restores the list as it was. Undo steps run last
/// first, so each finds the list as its edit left it.
template <class Entries, class Key, class Value>
std::function<void()> setEntry(Entries& entries, detail::EntryIndex<Entries>& index, const Key& key, Value value) {
    const std::size_t at = index.find(key);
    if (at == index.npos) {
        entries.emplace_back(key, std::move(value));
        index.appended();
        // The appended entry is last again when this step runs, because later additions to the
        // list have been undone by then.
        return [&entries] { entries.pop_back(); };
    }
    // The step keeps a position, not the key. Say b is set at position 1 of a, b and then a is
    // erased, which shifts b to 0: undo first puts a back, so position 1 is b again when this step
    // writes to it.
    Value old = std::exchange(entries[at].second, std::move(value));
    return [&entries, at, old = std::move(old)]() mutable { entries[at].second = std::move(old); };
}

/// Erases the entry with that key (false when there is none); the undo step puts it back in its place.
template <class Entries, class Key>
std::optional<std::function<void()>> eraseEntry(Entries& entries, detail::EntryIndex<Entries>& index, const Key& key) {
    // A missing key is reported through nullopt with the list untouched; the callers turn that
    // into an error that names the block.
    const std::size_t at = index.find(key);
    if (at == index.npos) return std::nullopt;
    auto old = std::move(entries[at]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
    index.forget();  // the positions after it moved
    return [&entries, at, old = std::move(old)]() mutable {
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(old));
    };
}

}  // namespace

void ModelEditor::setTextParam(double handle, const std::string& name, const std::string& value) {
    VKBlock& b = mutableBlock(handle);
    std::u16string text = toU16(value);
    if (toU8(text) != value) editError("the value of parameter '" + name + "' is not valid UTF-8");
    undo_.push_back(setEntry(RA::params(b), indexes_->text(b), name, std::move(text)));
}

void ModelEditor::removeTextParam(double handle, const std::string& name) {
    VKBlock& b = mutableBlock(handle);
    auto undo = eraseEntry(RA::params(b), indexes_->text(b), name);
    if (!undo) editError("block '" + b.fullPath() + "' has no parameter '" + name + "'");
    undo_.push_back(std::move(*undo));
}

void ModelEditor::setIntParam(double handle, std::int32_t number, std::int32_t value) {
    VKBlock& b = mutableBlock(handle);
    undo_.push_back(setEntry(RA::intParams(b), indexes_->numbers(b), number, value));
}

void ModelEditor::removeIntParam(double handle, std::int32_t number) {
    VKBlock& b = mutableBlock(handle);
    auto undo = eraseEntry(RA::intParams(b), indexes_->numbers(b), number);
    if (!undo) editError("block '" + b.fullPath() + "' has no integer parameter " + std::to_string(number));
    undo_.push_back(std::move(*undo));
}

// No spec removes the record altogether, while a spec without a mask type gives a record with no
// mask.
void ModelEditor::setGraphics(double handle, const std::optional<GraphicsSpec>& graphics) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKGraphicalRecord> record;
    if (graphics) {
        record = std::make_unique<VKGraphicalRecord>();
        record->showName = graphics->showName;
        record->namePlacement = graphics->namePlacement;
        if (graphics->maskType) record->mask = std::make_unique<VKMaskObject>(toU16(*graphics->maskType));
    }
    // std::function needs a copyable callable, which a lambda holding a unique_ptr is not; the
    // shared_ptr around it makes the step copyable. setCompiledTypes and setPort wrap their old
    // objects likewise.
    auto old = std::make_shared<std::unique_ptr<VKGraphicalRecord>>(std::exchange(RA::graphics(b), std::move(record)));
    undo_.push_back([&b, old] { RA::graphics(b) = std::move(*old); });
}

void ModelEditor::setOrientation(double handle, std::int32_t orientation) {
    VKBlock& b = mutableBlock(handle);
    const std::int32_t old = std::exchange(RA::orientation(b), orientation);
    undo_.push_back([&b, old] { RA::orientation(b) = old; });
}

void ModelEditor::setCompiledTypes(double handle, const std::optional<std::vector<std::int32_t>>& types) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKCompBlock> compiled;
    // An empty list still makes a compiled record, one without types; only nullopt leaves the
    // block with none. sameOwnFields tells the two apart.
    if (types) compiled = std::make_unique<VKCompBlock>(*types);
    auto old = std::make_shared<std::unique_ptr<VKCompBlock>>(std::exchange(RA::compBlock(b), std::move(compiled)));
    undo_.push_back([&b, old] { RA::compBlock(b) = std::move(*old); });
}

// Three cases: a port stays a port and changes in place, a block that is no port and gets no spec
// is left alone without an undo step, and otherwise the object is exchanged for one of the other
// class.
void ModelEditor::setPort(double handle, const std::optional<PortSpec>& port) {
    VKBlock& b = mutableBlock(handle);
    auto* existing = dynamic_cast<NumberedPortBlock*>(&b);
    if (port && existing) {
        auto old = std::make_shared<PortSpec>();
        old->composite = RA::composite(*existing);
        old->portName = toU8(RA::portName(*existing));
        old->element = toU8(RA::element(*existing));
        Internals::setPortFields(*existing, *port);
        undo_.push_back([existing, old] { Internals::setPortFields(*existing, *old); });
        return;
    }
    if (!port && !existing) return;

    // The class changes: a new object takes the block's place, handle and children.
    VKBlock* parent = Internals::parentOf(b);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t index = Internals::indexIn(siblings, &b);
    std::unique_ptr<VKBlock> replacement;
    if (port) {
        auto made = RA::newPortBlock();
        Internals::setPortFields(*made, *port);
        replacement = std::move(made);
    } else {
        replacement = RA::newBlock();
    }
    Internals::moveFields(b, *replacement);
    indexes_->drop(b);  // its lists are the replacement's now
    // The replaced object is kept alive, emptied, because undo steps recorded earlier hold
    // references to it and to its lists. Rolling back moves the fields into it again before those
    // steps run.
    auto original = std::make_shared<std::unique_ptr<VKBlock>>(std::exchange(siblings[index], std::move(replacement)));
    // Only this handle needs rebinding: the children are the same objects as before, with new
    // parent links.
    detail::HandleRegistry::instance().rebind(RA::handle(*siblings[index]), siblings[index].get());
    // Parent and index are enough to find the replacement, since every later edit has been undone
    // and the slot is back where it was.
    undo_.push_back([this, parent, index, original] {
        auto& slots = Internals::siblingsOf(model_, parent);
        Internals::moveFields(*slots[index], **original);
        slots[index] = std::move(*original);
        detail::HandleRegistry::instance().rebind(RA::handle(*slots[index]), slots[index].get());
    });
}

// A parent handle of 0 adds at the top level. The returned handle is that of the added block, not
// of its children.
double ModelEditor::add(double parentHandle, std::size_t index, std::string_view blockJson) {
    VKBlock* parent = parentHandle == 0 ? nullptr : &mutableBlock(parentHandle);
    std::string wrapped;
    wrapped.reserve(blockJson.size() + 32);
    // The block text becomes the only element of a nameless model, so parseModel can read it:
    // {"name":"A"} turns into {"name":"","blocks":[{"name":"A"}]}.
    wrapped.append("{\"name\":\"\",\"blocks\":[").append(blockJson).append("]}");
    std::unique_ptr<Model> donor = parseModel(wrapped, "the added block");
    // Blank text gives no block and two objects joined by a comma give two; both are refused here.
    if (donor->blocks_.size() != 1) editError("an added block must be one block object");
    // This reference outlasts the donor, because only ownership of the block moves and the object
    // stays at its address.
    VKBlock& root = *donor->blocks_.front();
    if (Internals::depth(parent) + Internals::height(root) > kMaxDepth)
        editError("the added block would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    const std::size_t n = Internals::adopt(model_, *donor, root);
    auto& siblings = Internals::siblingsOf(model_, parent);
    // An index past the end appends: 10 among 3 siblings becomes 3.
    const std::size_t at = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), Internals::takeBlock(*donor));
    Internals::refresh(model_, root, parent);
    VKBlock* added = &root;
    undo_.push_back([this, parent, added, n] {
        auto& slots = Internals::siblingsOf(model_, parent);
        const std::size_t i = Internals::indexIn(slots, added);
        // The subtree is held until the end of the step, so releaseHandles can still read its
        // handles before it is destroyed.
        std::unique_ptr<VKBlock> gone = std::move(slots[i]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        model_.blockCount_ -= n;
        Internals::releaseHandles(model_, *gone);
    });
    return RA::handle(root);
}

// The subtree is parked in removed_ instead of being destroyed. Undo thus brings back the same
// objects at the same addresses, on which earlier undo steps rely.
void ModelEditor::remove(double handle) {
    VKBlock& b = mutableBlock(handle);
    VKBlock* parent = Internals::parentOf(b);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t index = Internals::indexIn(siblings, &b);
    const std::size_t n = Internals::size(b);
    removed_.push_back(std::move(siblings[index]));
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
    Internals::rebind(b, false);
    model_.blockCount_ -= n;
    // Removals are undone last first, so the subtree this step needs is the one at the back of
    // removed_.
    undo_.push_back([this, parent, index, n] {
        auto& slots = Internals::siblingsOf(model_, parent);
        Internals::rebind(*removed_.back(), true);
        slots.insert(slots.begin() + static_cast<std::ptrdiff_t>(index), std::move(removed_.back()));
        removed_.pop_back();
        model_.blockCount_ += n;
    });
}

void ModelEditor::move(double handle, double parentHandle, std::size_t index) {
    VKBlock& b = mutableBlock(handle);
    VKBlock* target = parentHandle == 0 ? nullptr : &mutableBlock(parentHandle);
    // The walk starts at the target itself, so moving a block into itself is refused as well as
    // moving it into a descendant.
    for (const VKBlock* above = target; above; above = RA::parent(*above))
        if (above == &b) editError("block '" + b.fullPath() + "' cannot move below itself");
    if (Internals::depth(target) + Internals::height(b) > kMaxDepth)
        editError("block '" + b.fullPath() + "' would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    VKBlock* from = Internals::parentOf(b);
    auto& oldSiblings = Internals::siblingsOf(model_, from);
    const std::size_t oldIndex = Internals::indexIn(oldSiblings, &b);
    std::unique_ptr<VKBlock> moving = std::move(oldSiblings[oldIndex]);
    oldSiblings.erase(oldSiblings.begin() + static_cast<std::ptrdiff_t>(oldIndex));
    auto& newSiblings = Internals::siblingsOf(model_, target);
    // The index counts after the block has been taken out, which matters within one parent: moving
    // A to 1 in A, B, C first leaves B, C and then gives B, A, C.
    const std::size_t at = std::min(index, newSiblings.size());
    newSiblings.insert(newSiblings.begin() + static_cast<std::ptrdiff_t>(at), std::move(moving));
    Internals::refresh(model_, b, target);
    // The block is found by address in its new list and goes back to oldIndex, which fits because
    // the old list is again as it was right after the block left it. Handles need no rebinding, as
    // the object itself never moves.
    undo_.push_back([this, &b, from, oldIndex, target] {
        auto& slots = Internals::siblingsOf(model_, target);
        const std::size_t i = Internals::indexIn(slots, &b);
        std::unique_ptr<VKBlock> back = std::move(slots[i]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        auto& home = Internals::siblingsOf(model_, from);
        home.insert(home.begin() + static_cast<std::ptrdiff_t>(oldIndex), std::move(back));
        Internals::refresh(model_, b, from);
    });
}

// Makes the edits so far final; a later rollback reaches back only to this point.
void ModelEditor::commit() {
    indexes_->clear();  // blocks destroyed now may give their addresses to blocks added later
    // Also destroys the objects that setPort replaced. Their handles are not released, because the
    // replacements now carry them.
    undo_.clear();
    // Handles are released while the blocks still exist, and only now, since until here an undo
    // could have needed them.
    for (auto& gone : removed_) Internals::releaseHandles(model_, *gone);
    removed_.clear();
}

void ModelEditor::rollback() {
    indexes_->clear();  // the undo steps do not keep them
    while (!undo_.empty()) {
        auto step = std::move(undo_.back());
        // The step leaves the list before it runs, so one that throws would not be run a second
        // time.
        undo_.pop_back();
        step();
    }
    removed_.clear();  // every removal was undone: nothing left here
}

}  // namespace kxhost
