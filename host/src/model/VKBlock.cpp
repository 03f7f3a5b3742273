// The block object model: the queries that checks make of a block.

#include <string>

#include "BlockAccess_p.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"

VKMaskObject::~VKMaskObject() = default;
VKRootBlock::~VKRootBlock() = default;
VKBlock::~VKBlock() = default;
NumberedPortBlock::~NumberedPortBlock() = default;

// Ports count from 0: with three data types, indexes 0 to 2 are accepted. The negative test comes
// before the cast, which would turn -1 into a huge unsigned value.
std::int32_t VKCompBlock::getCompInputPortAliasedThruDataType(std::int32_t inputPortIndex) const {
    if (inputPortIndex < 0 || static_cast<std::size_t>(inputPortIndex) >= inputPortDataTypes_.size()) {
        throw kxhost::HostError("input port index " + std::to_string(inputPortIndex) +
                                    " has no compiled information (the block has " +
                                    std::to_string(inputPortDataTypes_.size()) + " input port data types)",
                                "kxhost:block:noCompiledInformation");
    }
    return inputPortDataTypes_[static_cast<std::size_t>(inputPortIndex)];
}

namespace vkobject::detail {
void (*blockQueryWatcher)(const VKBlock*, BlockQuery) = nullptr;
}  // namespace vkobject::detail

// Climbs the parent links twice, first to size the string and then to fill it, so it allocates
// once. For model M with B in A the size is 1 + 2 + 2 = 5, giving "M/A/B". Without a model the
// path starts with '/'.
std::string VKBlock::fullPath() const {
    note(vkobject::BlockQuery::FullPath);
    const kxhost::Model* model = RuntimeAccess::model(*this);
    std::size_t size = model ? model->name().size() : 0;
    for (const VKBlock* b = this; b; b = b->parent_) size += 1 + b->pathName_.size();
    // Filling with '/' puts the separators in place beforehand; the copies below only step over
    // them.
    std::string path(size, '/');
    // Filled from the end: this block's name last, the model's name first.
    std::size_t end = size;
    for (const VKBlock* b = this; b; b = b->parent_) {
        end -= b->pathName_.size();
        b->pathName_.copy(path.data() + end, b->pathName_.size());
        --end;  // the '/' before it
    }
    // By now end equals the length of the model's name: in "M/A/B" it went from 5 to 3 to 1.
    if (model) model->name().copy(path.data(), end);
    return path;
}

// The first pair with the number wins. On a miss, the message calls fullPath(), which notes a
// FullPath query as well.
std::int32_t VKBlock::getIntParam(std::int32_t number) const {
    note(vkobject::BlockQuery::IntParam);
    for (const auto& [key, value] : intParams_) {
        if (key == number) return value;
    }
    throw kxhost::HostError("block '" + fullPath() + "' has no integer parameter " + std::to_string(number),
                            "kxhost:block:noParameter");
}

// A miss gives null instead of an exception. The pointer refers to the block's own storage, so it
// must not outlive the block or a change to its parameters.
const std::u16string* VKBlock::findParam(const std::string& name) const noexcept {
    note(vkobject::BlockQuery::TextParam);
    for (const auto& [key, value] : params_) {
        if (key == name) return &value;
    }
    return nullptr;
}

namespace vkobject::block {

// The throwing counterpart of findParam: it returns a copy, so the result stays valid after the
// block changes. A null block and a missing parameter raise different error ids.
std::u16string getParamAsStr(const VKBlock* block, const std::string& name) {
    if (!block) throw kxhost::HostError("no block given for parameter '" + name + "'", "kxhost:block:null");
    if (const std::u16string* value = block->findParam(name)) return *value;
    throw kxhost::HostError("block '" + block->fullPath() + "' has no parameter '" + name + "'",
                            "kxhost:block:noParameter");
}

}  // namespace vkobject::block

namespace vk::interfaceModel::utils {

// dynamic_cast turns both a null pointer and a block of another class into null, so both answer
// false.
bool isCompositePortBlock(const VKBlock* block) {
    const auto* port = dynamic_cast<const NumberedPortBlock*>(block);
    return port && port->isComposite();
}

}  // namespace vk::interfaceModel::utils

bool BlockIsChildOfChartonChart(const VKBlock* block) { return block && block->isInsideChart(); }
