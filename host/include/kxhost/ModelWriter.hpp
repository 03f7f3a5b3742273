#pragma once

// The writer of the model file format (docs/formats.md): a loaded model, or a
// stream of blocks that a program makes up, such as the synthetic models of
// the benchmarks. Reading what it writes gives the same model.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostapi/Export.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

/// The members of one block object of the format, the blocks inside it
/// aside: what the model reader reads into and the model writer writes from.
/// The members of the block's `graphics` and `port` objects stand here too,
/// each object with a flag saying whether the block has it.
struct BlockRecord {
    std::string name, typeName;
    std::int32_t typeCode = 0, orientation = 0, attributeCode = 0;
    bool defaultName = false, isVirtual = false, function = false, chart = false;
    /// Without `subsystemGiven` a block is a subsystem when its type code is 139.
    bool subsystem = false, subsystemGiven = false;
    std::vector<std::pair<std::string, std::u16string>> params;
    std::vector<std::pair<std::int32_t, std::int32_t>> intParams;
    bool hasPortTypes = false;  // `inputPortDataTypes`: the compiled information
    std::vector<std::int32_t> portTypes;
    bool hasGraphics = false, showName = false;
    std::int32_t namePlacement = 0;
    bool hasMask = false;
    std::string maskType;
    bool hasPort = false, composite = false;
    std::string portName, element;
};

/// Writes the model format to a stream, block by block in depth-first order:
/// a block's blocks are those begun between its beginBlock and endBlock. The
/// stream stays the caller's; its state tells whether the writing failed.
class KXHOST_API ModelWriter {
public:
    explicit ModelWriter(std::ostream& out) : out_(out) {}
    ModelWriter(const ModelWriter&) = delete;
    ModelWriter& operator=(const ModelWriter&) = delete;

    /// Opens the model; without it the writer writes one block object alone.
    void beginModel(std::string_view name);
    void endModel();
    void beginBlock(const BlockRecord& block);
    void endBlock();

    /// The block and, when `children`, its subtree.
    void writeBlock(const VKBlock& block, bool children);

private:
    std::ostream& out_;
    BlockRecord scratch_;               // writeBlock's record, its buffers reused block after block
    std::vector<std::size_t> written_;  // per open object (the model first, if begun): the blocks written inside
    bool model_ = false;
};

/// The model in the model file format; reading it back gives an equal model.
KXHOST_API std::string modelToJson(const Model& model);
/// One block object of the model file format, with its subtree or without.
KXHOST_API std::string blockToJson(const VKBlock& block, bool children);
/// Writes modelToJson to the file through a FileWriter: complete or not at
/// all, never over anything but a regular file; a HostError names the file
/// when it fails.
KXHOST_API void saveModelFile(const Model& model, const std::string& path);

}  // namespace kxhost
