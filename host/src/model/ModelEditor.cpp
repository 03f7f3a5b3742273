// Edits of loaded models and the writer of the model format. Every change of
// a block's place or name goes through Internals::refresh, so full paths,
// parent links and chart ancestry are derived in one place.

#include "kxhost/ModelEditor.hpp"

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <boost/locale/encoding_utf.hpp>
#include <nlohmann/json.hpp>

#include "BlockAccess_p.hpp"
#include "BlockTypes_p.hpp"
#include "HandleRegistry_p.hpp"
#include "json/EntryIndex_p.hpp"
#include "kxhost/FileWriter.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost {

namespace {

const char* const kEditError = "kxhost:model:badEdit";

std::u16string toU16(const std::string& text) {
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size());
}

std::string toU8(const std::u16string& text) {
    return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size());
}

std::string handleText(double handle) {
    std::ostringstream out;
    out.precision(17);
    out << handle;
    return out.str();
}

[[noreturn]] void editError(const std::string& message) { throw HostError(message, kEditError); }

using RA = VKBlock::RuntimeAccess;

/// The runtime's accessors write; a block reached through a const path is still the model's own.
template <class T>
T& mut(const T& object) {
    return const_cast<T&>(object);
}

}  // namespace

struct ModelEditor::Internals {
    using Children = std::vector<std::unique_ptr<VKBlock>>;

    static Children& siblingsOf(Model& model, VKBlock* parent) {
        return parent ? RA::children(mut(*parent)) : model.blocks_;
    }

    static std::size_t indexIn(const Children& siblings, const VKBlock* block) {
        for (std::size_t i = 0; i < siblings.size(); ++i)
            if (siblings[i].get() == block) return i;
        editError("block '" + block->fullPath() + "' is not where its parent link says");
    }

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
        RA::parent(mut(block)) = parent;
        RA::setModel(block, model);
        RA::insideChart(mut(block)) = parent && (RA::insideChart(mut(*parent)) || RA::chart(mut(*parent)));
        for (auto& child : RA::children(mut(block))) refresh(model, *child, &block);
    }

    template <class Fn>
    static void forEach(VKBlock& block, Fn&& fn) {
        fn(block);
        for (auto& child : RA::children(mut(block))) forEach(*child, fn);
    }

    static std::size_t size(VKBlock& block) {
        std::size_t n = 0;
        forEach(block, [&](VKBlock&) { ++n; });
        return n;
    }

    /// Levels of the subtree, the block itself counting one.
    static std::size_t height(const VKBlock& block) {
        std::size_t deepest = 0;
        for (const auto& child : RA::children(mut(block))) deepest = std::max(deepest, height(*child));
        return deepest + 1;
    }

    /// Levels above and including the block (0 for the top level itself).
    static std::size_t depth(const VKBlock* block) {
        std::size_t n = 0;
        for (; block; block = RA::parent(mut(*block))) ++n;
        return n;
    }

    static void rebind(VKBlock& root, bool findable) {
        auto& registry = detail::HandleRegistry::instance();
        forEach(root, [&](VKBlock& b) { registry.rebind(RA::handle(mut(b)), findable ? &b : nullptr); });
    }

    /// Gives up the handles of a subtree that is about to be destroyed.
    static void releaseHandles(Model& model, VKBlock& root) {
        auto& registry = detail::HandleRegistry::instance();
        rebind(root, false);
        forEach(root, [&](VKBlock& b) {
            if (const std::uint64_t erased = registry.eraseIfEmpty(RA::handle(mut(b)))) {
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
        RA::handle(mut(to)) = RA::handle(mut(from));
        RA::type(mut(to)) = RA::type(mut(from));
        RA::name(mut(to)) = std::move(RA::name(mut(from)));
        RA::pathName(mut(to)) = std::move(RA::pathName(mut(from)));
        RA::parent(mut(to)) = RA::parent(mut(from));
        if (const Model* owner = RA::model(from)) RA::setModel(to, *owner);
        RA::defaultName(mut(to)) = RA::defaultName(mut(from));
        RA::subsystem(mut(to)) = RA::subsystem(mut(from));
        RA::isVirtual(mut(to)) = RA::isVirtual(mut(from));
        RA::function(mut(to)) = RA::function(mut(from));
        RA::chart(mut(to)) = RA::chart(mut(from));
        RA::insideChart(mut(to)) = RA::insideChart(mut(from));
        RA::entry(mut(to)) = RA::entry(mut(from));
        RA::nameBegin(mut(to)) = RA::nameBegin(mut(from));
        RA::nameEnd(mut(to)) = RA::nameEnd(mut(from));
        RA::params(mut(to)) = std::move(RA::params(mut(from)));
        RA::intParams(mut(to)) = std::move(RA::intParams(mut(from)));
        RA::compBlock(mut(to)) = std::move(RA::compBlock(mut(from)));
        RA::graphics(mut(to)) = std::move(RA::graphics(mut(from)));
        RA::children(mut(to)) = std::move(RA::children(mut(from)));
        RA::orientation(mut(to)) = RA::orientation(mut(from));
        for (auto& child : RA::children(mut(to))) RA::parent(mut(*child)) = &to;
    }

    static void setPortFields(NumberedPortBlock& port, const PortSpec& spec) {
        RA::composite(mut(port)) = spec.composite;
        RA::portName(mut(port)) = toU16(spec.portName);
        RA::element(mut(port)) = toU16(spec.element);
    }

    static const VKBlockType* intern(Model& model, const VKBlockType& type) {
        for (const VKBlockType& known : model.types_)
            if (known.typeCode == type.typeCode && known.typeName.str() == type.typeName.str()) return &known;
        model.types_.push_back(type);
        return &model.types_.back();
    }

    static std::unique_ptr<VKBlock> takeBlock(Model& donor) {
        std::unique_ptr<VKBlock> block = std::move(donor.blocks_.front());
        donor.blocks_.clear();
        return block;
    }

    static std::size_t adopt(Model& model, Model& donor, VKBlock& root) {
        forEach(root, [&](VKBlock& b) {
            RA::type(mut(b)) = intern(model, *RA::type(mut(b)));
            RA::nameEnd(mut(b)) = 0;  // it stands in no file until the model is saved and read again
        });
        const std::size_t n = donor.blockCount_;
        model.handleRanges_.insert(model.handleRanges_.end(), donor.handleRanges_.begin(), donor.handleRanges_.end());
        donor.handleRanges_.clear();  // the donor's handles are the model's now
        donor.blockCount_ = 0;
        model.blockCount_ += n;
        return n;
    }

    static void writeText(std::ostream& out, const std::string& text) {
        out << nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    static void writeBlock(std::ostream& out, const VKBlock& b, bool children = true) {
        out << "{\"name\":";
        writeText(out, toU8(RA::name(mut(b)).str()));
        out << ",\"type\":";
        writeText(out, toU8(RA::type(mut(b))->typeName.str()));
        out << ",\"typeCode\":" << RA::type(mut(b))->typeCode;
        if (RA::defaultName(mut(b))) out << ",\"defaultName\":true";
        if (RA::subsystem(mut(b)) != (RA::type(mut(b))->typeCode == detail::kSubsystemTypeCode))
            out << ",\"subsystem\":" << (RA::subsystem(mut(b)) ? "true" : "false");
        if (RA::isVirtual(mut(b))) out << ",\"virtual\":true";
        if (RA::function(mut(b))) out << ",\"function\":true";
        if (RA::chart(mut(b))) out << ",\"chart\":true";
        if (!RA::params(mut(b)).empty()) {
            out << ",\"params\":{";
            for (std::size_t i = 0; i < RA::params(mut(b)).size(); ++i) {
                if (i) out << ',';
                writeText(out, RA::params(mut(b))[i].first);
                out << ':';
                writeText(out, toU8(RA::params(mut(b))[i].second));
            }
            out << '}';
        }
        if (!RA::intParams(mut(b)).empty()) {
            out << ",\"intParams\":{";
            for (std::size_t i = 0; i < RA::intParams(mut(b)).size(); ++i) {
                if (i) out << ',';
                out << '"' << RA::intParams(mut(b))[i].first << "\":" << RA::intParams(mut(b))[i].second;
            }
            out << '}';
        }
        if (RA::compBlock(mut(b))) {
            out << ",\"inputPortDataTypes\":[";
            const auto& types = RA::compBlock(mut(b))->inputPortDataTypes();
            for (std::size_t i = 0; i < types.size(); ++i) out << (i ? "," : "") << types[i];
            out << ']';
        }
        if (RA::orientation(mut(b))) out << ",\"orientation\":" << RA::orientation(mut(b));
        if (RA::entry(mut(b)).attributeCode) out << ",\"attributeCode\":" << RA::entry(mut(b)).attributeCode;
        if (const VKGraphicalRecord* g = RA::graphics(mut(b)).get()) {
            out << ",\"graphics\":{\"showName\":" << (g->showName ? "true" : "false")
                << ",\"namePlacement\":" << g->namePlacement;
            if (g->mask) {
                out << ",\"maskType\":";
                writeText(out, toU8(g->mask->getMaskType()));
            }
            out << '}';
        }
        if (const auto* port = dynamic_cast<const NumberedPortBlock*>(&b)) {
            out << ",\"port\":{\"composite\":" << (RA::composite(mut(*port)) ? "true" : "false") << ",\"portName\":";
            writeText(out, toU8(RA::portName(mut(*port))));
            out << ",\"element\":";
            writeText(out, toU8(RA::element(mut(*port))));
            out << '}';
        }
        if (children && !RA::children(mut(b)).empty()) {
            out << ",\"blocks\":[";
            for (std::size_t i = 0; i < RA::children(mut(b)).size(); ++i) {
                if (i) out << ',';
                writeBlock(out, *RA::children(mut(b))[i]);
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
            out << (i ? ",\n" : "\n");
            writeBlock(out, *model.blocks_[i]);
        }
        out << "\n]}\n";
        return out.str();
    }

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
        std::vector<Item> stack;
        for (auto it = model.blocks_.rbegin(); it != model.blocks_.rend(); ++it) stack.push_back({it->get(), nullptr, 1});
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const VKBlock& b = *item.block;
            ++count;
            const std::string where = "block '" + b.fullPath() + "' (handle " + handleText(RA::handle(mut(b))) + "): ";
            auto broken = [&](const std::string& what) { throw HostError(where + what, "kxhost:model:broken"); };
            if (modelOf(b) != &model) broken("belongs to another model");
            if (RA::parent(mut(b)) != item.parent) broken("its parent link is wrong");
            if (RA::pathName(mut(b)) != toU8(RA::name(mut(b)).str())) broken("its name in the full path is stale");
            if (b.fullPath() != pathUnder(model, item.parent, RA::pathName(mut(b)))) broken("its full path is wrong");
            const bool inside = item.parent && (RA::insideChart(mut(*item.parent)) || RA::chart(mut(*item.parent)));
            if (RA::insideChart(mut(b)) != inside) broken("its chart ancestry is stale");
            if (!handles.insert(RA::handle(mut(b))).second) broken("its handle is not unique");
            if (blockByHandle(RA::handle(mut(b))) != &b) broken("its handle does not find it");
            if (!RA::type(mut(b)) || !types.count(RA::type(mut(b)))) broken("its type descriptor is not the model's");
            if (item.depth > kMaxDepth) broken("lies deeper than " + std::to_string(kMaxDepth) + " levels");
            for (auto it = RA::children(mut(b)).rbegin(); it != RA::children(mut(b)).rend(); ++it)
                stack.push_back({it->get(), &b, item.depth + 1});
        }
        if (count != model.blockCount_)
            throw HostError("model '" + model.name_ + "': counts " + std::to_string(model.blockCount_) + " blocks, holds " +
                                std::to_string(count),
                            "kxhost:model:broken");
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

    template <class Entries>
    using Indexes = std::unordered_map<const VKBlock*, detail::EntryIndex<Entries>>;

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

ModelEditor::~ModelEditor() { rollback(); }

VKBlock& ModelEditor::mutableBlock(double handle) {
    const VKBlock* found = blockByHandle(handle);
    if (!found || modelOf(*found) != &model_)
        editError("model '" + model_.name_ + "' has no block with handle " + handleText(handle));
    return const_cast<VKBlock&>(*found);
}

const VKBlock& ModelEditor::block(double handle) const { return const_cast<ModelEditor*>(this)->mutableBlock(handle); }

void ModelEditor::rename(double handle, const std::string& name) {
    VKBlock& b = mutableBlock(handle);
    std::u16string text = toU16(name);
    if (toU8(text) != name) editError("the new name of block '" + b.fullPath() + "' is not valid UTF-8");
    vksvString old = std::exchange(RA::name(mut(b)), vksvString(std::move(text)));
    std::string oldPathName = std::exchange(RA::pathName(mut(b)), name);
    const std::uint32_t oldNameEnd = std::exchange(RA::nameEnd(mut(b)), 0);  // the file holds the old name
    undo_.push_back([&b, old = std::move(old), oldPathName = std::move(oldPathName), oldNameEnd]() mutable {
        RA::name(mut(b)) = std::move(old);
        RA::pathName(mut(b)) = std::move(oldPathName);
        RA::nameEnd(mut(b)) = oldNameEnd;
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
        return [&entries] { entries.pop_back(); };
    }
    Value old = std::exchange(entries[at].second, std::move(value));
    return [&entries, at, old = std::move(old)]() mutable { entries[at].second = std::move(old); };
}

/// Erases the entry with that key (false when there is none); the undo step puts it back in its place.
template <class Entries, class Key>
std::optional<std::function<void()>> eraseEntry(Entries& entries, detail::EntryIndex<Entries>& index, const Key& key) {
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

void ModelEditor::setGraphics(double handle, const std::optional<GraphicsSpec>& graphics) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKGraphicalRecord> record;
    if (graphics) {
        record = std::make_unique<VKGraphicalRecord>();
        record->showName = graphics->showName;
        record->namePlacement = graphics->namePlacement;
        if (graphics->maskType) record->mask = std::make_unique<VKMaskObject>(toU16(*graphics->maskType));
    }
    auto old = std::make_shared<std::unique_ptr<VKGraphicalRecord>>(std::exchange(RA::graphics(mut(b)), std::move(record)));
    undo_.push_back([&b, old] { RA::graphics(mut(b)) = std::move(*old); });
}

void ModelEditor::setOrientation(double handle, std::int32_t orientation) {
    VKBlock& b = mutableBlock(handle);
    const std::int32_t old = std::exchange(RA::orientation(mut(b)), orientation);
    undo_.push_back([&b, old] { RA::orientation(mut(b)) = old; });
}

void ModelEditor::setCompiledTypes(double handle, const std::optional<std::vector<std::int32_t>>& types) {
    VKBlock& b = mutableBlock(handle);
    std::unique_ptr<VKCompBlock> compiled;
    if (types) compiled = std::make_unique<VKCompBlock>(*types);
    auto old = std::make_shared<std::unique_ptr<VKCompBlock>>(std::exchange(RA::compBlock(mut(b)), std::move(compiled)));
    undo_.push_back([&b, old] { RA::compBlock(mut(b)) = std::move(*old); });
}

void ModelEditor::setPort(double handle, const std::optional<PortSpec>& port) {
    VKBlock& b = mutableBlock(handle);
    auto* existing = dynamic_cast<NumberedPortBlock*>(&b);
    if (port && existing) {
        auto old = std::make_shared<PortSpec>();
        old->composite = RA::composite(mut(*existing));
        old->portName = toU8(RA::portName(mut(*existing)));
        old->element = toU8(RA::element(mut(*existing)));
        Internals::setPortFields(*existing, *port);
        undo_.push_back([existing, old] { Internals::setPortFields(*existing, *old); });
        return;
    }
    if (!port && !existing) return;

    // The class changes: a new object takes the block's place, handle and children.
    VKBlock* parent = const_cast<VKBlock*>(RA::parent(mut(b)));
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
    auto original = std::make_shared<std::unique_ptr<VKBlock>>(std::exchange(siblings[index], std::move(replacement)));
    detail::HandleRegistry::instance().rebind(RA::handle(mut(*siblings[index])), siblings[index].get());
    undo_.push_back([this, parent, index, original] {
        auto& slots = Internals::siblingsOf(model_, parent);
        Internals::moveFields(*slots[index], **original);
        slots[index] = std::move(*original);
        detail::HandleRegistry::instance().rebind(RA::handle(mut(*slots[index])), slots[index].get());
    });
}

double ModelEditor::add(double parentHandle, std::size_t index, std::string_view blockJson) {
    VKBlock* parent = parentHandle == 0 ? nullptr : &mutableBlock(parentHandle);
    std::string wrapped;
    wrapped.reserve(blockJson.size() + 32);
    wrapped.append("{\"name\":\"\",\"blocks\":[").append(blockJson).append("]}");
    std::unique_ptr<Model> donor = parseModel(wrapped, "the added block");
    if (donor->blocks_.size() != 1) editError("an added block must be one block object");
    VKBlock& root = *donor->blocks_.front();
    if (Internals::depth(parent) + Internals::height(root) > kMaxDepth)
        editError("the added block would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    const std::size_t n = Internals::adopt(model_, *donor, root);
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t at = std::min(index, siblings.size());
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), Internals::takeBlock(*donor));
    Internals::refresh(model_, root, parent);
    VKBlock* added = &root;
    undo_.push_back([this, parent, added, n] {
        auto& slots = Internals::siblingsOf(model_, parent);
        const std::size_t i = Internals::indexIn(slots, added);
        std::unique_ptr<VKBlock> gone = std::move(slots[i]);
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
        model_.blockCount_ -= n;
        Internals::releaseHandles(model_, *gone);
    });
    return RA::handle(mut(root));
}

void ModelEditor::remove(double handle) {
    VKBlock& b = mutableBlock(handle);
    VKBlock* parent = const_cast<VKBlock*>(RA::parent(mut(b)));
    auto& siblings = Internals::siblingsOf(model_, parent);
    const std::size_t index = Internals::indexIn(siblings, &b);
    const std::size_t n = Internals::size(b);
    removed_.push_back(std::move(siblings[index]));
    siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(index));
    Internals::rebind(b, false);
    model_.blockCount_ -= n;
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
    for (const VKBlock* above = target; above; above = RA::parent(mut(*above)))
        if (above == &b) editError("block '" + b.fullPath() + "' cannot move below itself");
    if (Internals::depth(target) + Internals::height(b) > kMaxDepth)
        editError("block '" + b.fullPath() + "' would lie deeper than " + std::to_string(kMaxDepth) + " levels");

    VKBlock* from = const_cast<VKBlock*>(RA::parent(mut(b)));
    auto& oldSiblings = Internals::siblingsOf(model_, from);
    const std::size_t oldIndex = Internals::indexIn(oldSiblings, &b);
    std::unique_ptr<VKBlock> moving = std::move(oldSiblings[oldIndex]);
    oldSiblings.erase(oldSiblings.begin() + static_cast<std::ptrdiff_t>(oldIndex));
    auto& newSiblings = Internals::siblingsOf(model_, target);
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
        Internals::refresh(model_, b, from);
    });
}

void ModelEditor::commit() {
    indexes_->clear();  // blocks destroyed now may give their addresses to blocks added later
    undo_.clear();
    for (auto& gone : removed_) Internals::releaseHandles(model_, *gone);
    removed_.clear();
}

void ModelEditor::rollback() {
    indexes_->clear();  // the undo steps do not keep them
    while (!undo_.empty()) {
        auto step = std::move(undo_.back());
        undo_.pop_back();
        step();
    }
    removed_.clear();  // every removal was undone: nothing left here
}

void ModelEditor::verify(const Model& model) { Internals::verify(model); }

std::string modelToJson(const Model& model) { return ModelEditor::Internals::modelJson(model); }

std::string blockToJson(const VKBlock& block, bool children) {
    std::ostringstream out;
    ModelEditor::Internals::writeBlock(out, block, children);
    return out.str();
}

void saveModelFile(const Model& model, const std::string& path) {
    FileWriter file(path);
    file.write(modelToJson(model));
    file.commit();
}

}  // namespace kxhost
