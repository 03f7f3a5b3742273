#pragma once

// The host's block object model: read-only blocks handed to checks.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/Export.hpp"

class VKBlock;

namespace vkobject {
/// The queries a block answers, as a watcher of block reads (set by the
/// runtime) sees them. Nothing is watched unless a test asks.
enum class BlockQuery : std::uint8_t {
    Handle, IntParam, Type, Name, CompiledTypes, Graphics, Entry, Orientation, FullPath, Parent, Children,
    DefaultName, Flags, InsideChart, TextParam, Port
};

namespace detail {
/// Null unless a probe watches; one pointer read per query otherwise.
KXHOST_API extern void (*blockQueryWatcher)(const VKBlock* block, BlockQuery query);
inline void noteQuery(const VKBlock* block, BlockQuery query) {
    if (blockQueryWatcher) blockQueryWatcher(block, query);
}
}  // namespace detail
}  // namespace vkobject

/// A UTF-16 text held by a block.
class KXHOST_API vksvString {
public:
    vksvString() = default;
    explicit vksvString(std::u16string text) : text_(std::move(text)) {}
    const std::u16string& str() const noexcept { return text_; }

private:
    std::u16string text_;
};

/// The block's type descriptor; its first field is the type code.
struct VKBlockType {
    std::int32_t typeCode = 0;
    vksvString typeName;
};

/// The mask object that a graphical record may link to.
class KXHOST_API VKMaskObject {
public:
    explicit VKMaskObject(std::u16string maskType) : maskType_(std::move(maskType)) {}
    virtual ~VKMaskObject();
    virtual const std::u16string& getMaskType() const { return maskType_; }

private:
    std::u16string maskType_;
};

/// How a block is drawn: the name-display flag, where the name goes, and the
/// mask object when the block has one.
struct VKGraphicalRecord {
    bool showName = false;
    std::int32_t namePlacement = 0;
    std::unique_ptr<VKMaskObject> mask;

    const VKMaskObject* maskObject() const noexcept { return mask.get(); }
};

/// The first entry that a block links to; it holds the attribute code.
struct VKBlockEntry {
    std::int32_t attributeCode = 0;
};

/// Compiled-block information, present only for compiled models.
class KXHOST_API VKCompBlock {
public:
    explicit VKCompBlock(std::vector<std::int32_t> inputPortDataTypes)
        : inputPortDataTypes_(std::move(inputPortDataTypes)) {}
    /// The data type ID of an input port, seen through aliased types. An
    /// index without compiled information is a host error.
    std::int32_t getCompInputPortAliasedThruDataType(std::int32_t inputPortIndex) const;
    const std::vector<std::int32_t>& inputPortDataTypes() const noexcept { return inputPortDataTypes_; }

private:
    std::vector<std::int32_t> inputPortDataTypes_;
};

/// Base of every block: what the host's drawing layer keeps.
class KXHOST_API VKRootBlock {
public:
    virtual ~VKRootBlock();
    std::int32_t getGrOrientation() const noexcept;

protected:
    std::int32_t orientation_ = 0;
};

class KXHOST_API VKBlock : public VKRootBlock {
public:
    ~VKBlock() override;
    VKBlock(const VKBlock&) = delete;
    VKBlock& operator=(const VKBlock&) = delete;

    // --- queries the checks make ---
    virtual double getHandle() const { return (note(vkobject::BlockQuery::Handle), handle_); }
    /// The integer parameter of that number; a number the block lacks is a host error.
    virtual std::int32_t getIntParam(std::int32_t number) const;

    const VKBlockType& getBlockType() const noexcept { return (note(vkobject::BlockQuery::Type), *type_); }
    const vksvString& getName() const noexcept { return (note(vkobject::BlockQuery::Name), name_); }
    const VKCompBlock* getCompBlock() const noexcept {
        return (note(vkobject::BlockQuery::CompiledTypes), compBlock_.get());
    }
    const VKGraphicalRecord* getGraphicalRecord() const noexcept {
        return (note(vkobject::BlockQuery::Graphics), graphics_.get());
    }
    const VKBlockEntry* getFirstEntry() const noexcept { return (note(vkobject::BlockQuery::Entry), &entry_); }

    // --- what the runtime knows about the block ---
    /// The model's name and the names from the top block down to this one,
    /// joined by "/". Built from the parent chain on each call: a block keeps
    /// only its own name, so memory does not grow with its ancestors' names.
    std::string fullPath() const;
    /// This block's own name, narrow UTF-8: its part of the full path.
    const std::string& pathName() const noexcept { return (note(vkobject::BlockQuery::Name), pathName_); }
    const VKBlock* parent() const noexcept { return (note(vkobject::BlockQuery::Parent), parent_); }
    const std::vector<std::unique_ptr<VKBlock>>& children() const noexcept {
        return (note(vkobject::BlockQuery::Children), children_);
    }
    bool hasDefaultName() const noexcept { return (note(vkobject::BlockQuery::DefaultName), defaultName_); }
    bool isSubsystemBlock() const noexcept { return (note(vkobject::BlockQuery::Flags), subsystem_); }
    bool isVirtualSubsystemBlock() const noexcept { return (note(vkobject::BlockQuery::Flags), virtual_); }
    bool isFunctionBlock() const noexcept { return (note(vkobject::BlockQuery::Flags), function_); }
    bool isChart() const noexcept { return (note(vkobject::BlockQuery::Flags), chart_); }
    /// The block lies inside a chart (some ancestor is a chart).
    bool isInsideChart() const noexcept { return (note(vkobject::BlockQuery::InsideChart), insideChart_); }
    /// The text parameter of that name, or null when the block has none.
    const std::u16string* findParam(const std::string& name) const noexcept;

    /// Defined by the runtime alone, for what builds and edits blocks.
    struct RuntimeAccess;

protected:
    VKBlock() = default;
    void note(vkobject::BlockQuery query) const noexcept { vkobject::detail::noteQuery(this, query); }

private:
    double handle_ = 0.0;
    const VKBlockType* type_ = nullptr;  // shared by the blocks of one model
    vksvString name_;
    std::string pathName_;
    const VKBlock* parent_ = nullptr;
    const void* model_ = nullptr;  // the runtime's model holding the block, opaque here
    bool defaultName_ = false;
    bool subsystem_ = false;
    bool virtual_ = false;
    bool function_ = false;
    bool chart_ = false;
    bool insideChart_ = false;
    VKBlockEntry entry_;
    std::uint32_t nameBegin_ = 0, nameEnd_ = 0;  // the name value's bytes in the model file; none when nameEnd_ is 0
    std::vector<std::pair<std::string, std::u16string>> params_;
    std::vector<std::pair<std::int32_t, std::int32_t>> intParams_;
    std::unique_ptr<VKCompBlock> compBlock_;
    std::unique_ptr<VKGraphicalRecord> graphics_;
    std::vector<std::unique_ptr<VKBlock>> children_;
};

/// A port block with a number; composite ports carry a port and element name.
class KXHOST_API NumberedPortBlock : public VKBlock {
public:
    ~NumberedPortBlock() override;
    const std::u16string& getPortName() const noexcept { return (note(vkobject::BlockQuery::Port), portName_); }
    const std::u16string& getElement() const noexcept { return (note(vkobject::BlockQuery::Port), element_); }
    bool isComposite() const noexcept { return (note(vkobject::BlockQuery::Port), composite_); }

protected:
    NumberedPortBlock() = default;

private:
    friend struct VKBlock::RuntimeAccess;
    bool composite_ = false;
    std::u16string portName_;
    std::u16string element_;
};

inline std::int32_t VKRootBlock::getGrOrientation() const noexcept {
    if (vkobject::detail::blockQueryWatcher)
        vkobject::detail::blockQueryWatcher(dynamic_cast<const VKBlock*>(this), vkobject::BlockQuery::Orientation);
    return orientation_;
}

namespace vkobject::block {
/// The text parameter of a block; a name the block lacks is a host error.
KXHOST_API std::u16string getParamAsStr(const VKBlock* block, const std::string& name);
}  // namespace vkobject::block

namespace vk::interfaceModel::utils {
KXHOST_API bool isCompositePortBlock(const VKBlock* block);
}  // namespace vk::interfaceModel::utils

/// Whether the block lies inside a chart.
KXHOST_API bool BlockIsChildOfChartonChart(const VKBlock* block);
