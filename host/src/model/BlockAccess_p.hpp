#pragma once

// The runtime's side of a block: what the model reader and the model editor
// write, what the model writer and the comparisons read, and the model a
// block belongs to. Plug-ins see blocks through vkobject/VKBlock.hpp alone,
// which names nothing of the runtime. Every accessor is an inline member
// read or write: nothing on the walk.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kxhost/Model.hpp"
#include "vkobject/VKBlock.hpp"

struct VKBlock::RuntimeAccess {
    static std::unique_ptr<VKBlock> newBlock() { return std::unique_ptr<VKBlock>(new VKBlock()); }
    static std::unique_ptr<NumberedPortBlock> newPortBlock() {
        return std::unique_ptr<NumberedPortBlock>(new NumberedPortBlock());
    }

    /// The model holding the block; null only while the reader builds it.
    static const kxhost::Model* model(const VKBlock& block) noexcept {
        return static_cast<const kxhost::Model*>(block.model_);
    }
    static void setModel(VKBlock& block, const kxhost::Model& model) noexcept { block.model_ = &model; }

    // Writers, for what builds and edits blocks.
    static double& handle(VKBlock& block) noexcept { return block.handle_; }
    static const VKBlockType*& type(VKBlock& block) noexcept { return block.type_; }
    static vksvString& name(VKBlock& block) noexcept { return block.name_; }
    static std::string& pathName(VKBlock& block) noexcept { return block.pathName_; }
    static const VKBlock*& parent(VKBlock& block) noexcept { return block.parent_; }
    static bool& defaultName(VKBlock& block) noexcept { return block.defaultName_; }
    static bool& subsystem(VKBlock& block) noexcept { return block.subsystem_; }
    static bool& isVirtual(VKBlock& block) noexcept { return block.virtual_; }
    static bool& function(VKBlock& block) noexcept { return block.function_; }
    static bool& chart(VKBlock& block) noexcept { return block.chart_; }
    static bool& insideChart(VKBlock& block) noexcept { return block.insideChart_; }
    static std::int32_t& orientation(VKBlock& block) noexcept { return block.orientation_; }
    static VKBlockEntry& entry(VKBlock& block) noexcept { return block.entry_; }
    /// The byte offsets of the name value in the file, quotes included; end 0: none.
    static std::uint32_t& nameBegin(VKBlock& block) noexcept { return block.nameBegin_; }
    static std::uint32_t& nameEnd(VKBlock& block) noexcept { return block.nameEnd_; }
    static std::vector<std::pair<std::string, std::u16string>>& params(VKBlock& block) noexcept {
        return block.params_;
    }
    static std::vector<std::pair<std::int32_t, std::int32_t>>& intParams(VKBlock& block) noexcept {
        return block.intParams_;
    }
    static std::unique_ptr<VKCompBlock>& compBlock(VKBlock& block) noexcept { return block.compBlock_; }
    static std::unique_ptr<VKGraphicalRecord>& graphics(VKBlock& block) noexcept { return block.graphics_; }
    static std::vector<std::unique_ptr<VKBlock>>& children(VKBlock& block) noexcept { return block.children_; }

    static bool& composite(NumberedPortBlock& port) noexcept { return port.composite_; }
    static std::u16string& portName(NumberedPortBlock& port) noexcept { return port.portName_; }
    static std::u16string& element(NumberedPortBlock& port) noexcept { return port.element_; }

    // Readers, for what writes, compares and verifies blocks: unlike the
    // block's own queries they note nothing to a watcher of block reads.
    static double handle(const VKBlock& block) noexcept { return block.handle_; }
    static const VKBlockType* type(const VKBlock& block) noexcept { return block.type_; }
    static const vksvString& name(const VKBlock& block) noexcept { return block.name_; }
    static const std::string& pathName(const VKBlock& block) noexcept { return block.pathName_; }
    static const VKBlock* parent(const VKBlock& block) noexcept { return block.parent_; }
    static bool defaultName(const VKBlock& block) noexcept { return block.defaultName_; }
    static bool subsystem(const VKBlock& block) noexcept { return block.subsystem_; }
    static bool isVirtual(const VKBlock& block) noexcept { return block.virtual_; }
    static bool function(const VKBlock& block) noexcept { return block.function_; }
    static bool chart(const VKBlock& block) noexcept { return block.chart_; }
    static bool insideChart(const VKBlock& block) noexcept { return block.insideChart_; }
    static std::int32_t orientation(const VKBlock& block) noexcept { return block.orientation_; }
    static const VKBlockEntry& entry(const VKBlock& block) noexcept { return block.entry_; }
    static std::uint32_t nameBegin(const VKBlock& block) noexcept { return block.nameBegin_; }
    static std::uint32_t nameEnd(const VKBlock& block) noexcept { return block.nameEnd_; }
    static const std::vector<std::pair<std::string, std::u16string>>& params(const VKBlock& block) noexcept {
        return block.params_;
    }
    static const std::vector<std::pair<std::int32_t, std::int32_t>>& intParams(const VKBlock& block) noexcept {
        return block.intParams_;
    }
    static const VKCompBlock* compBlock(const VKBlock& block) noexcept { return block.compBlock_.get(); }
    static const VKGraphicalRecord* graphics(const VKBlock& block) noexcept { return block.graphics_.get(); }
    static const std::vector<std::unique_ptr<VKBlock>>& children(const VKBlock& block) noexcept {
        return block.children_;
    }

    static bool composite(const NumberedPortBlock& port) noexcept { return port.composite_; }
    static const std::u16string& portName(const NumberedPortBlock& port) noexcept { return port.portName_; }
    static const std::u16string& element(const NumberedPortBlock& port) noexcept { return port.element_; }
};
