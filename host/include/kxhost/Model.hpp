#pragma once

// Models loaded from the model file format (docs/formats.md).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/Export.hpp"
#include "kxhost/SourceLocation.hpp"
#include "vkobject/VKBlock.hpp"

namespace kxhost {

/// A loaded model: a tree of blocks with unique handles and full paths.
/// While a model lives its blocks can be found by handle (blockByHandle).
class KXHOST_API Model {
public:
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const std::string& name() const noexcept { return name_; }
    /// The file the model was read from (or the name given to parseModel).
    const std::string& source() const noexcept { return source_; }
    const std::vector<std::unique_ptr<VKBlock>>& blocks() const noexcept { return blocks_; }
    /// All blocks at every depth.
    std::size_t blockCount() const noexcept { return blockCount_; }

    /// Calls fn(const VKBlock&) for every block, depth-first in file order.
    template <class Fn>
    void forEachBlock(Fn&& fn) const {
        for (const auto& block : blocks_) visit(*block, fn);
    }

    /// The line index of the file the model was read from, made on the first
    /// call by reading the file again (the model keeps no text); null when the
    /// model was parsed from a text, or the file's size or time has changed
    /// since it was read. Safe to call from several threads. The file is
    /// scanned on as many threads as it was read with.
    const LineIndex* lineIndex() const;

private:
    friend class ModelLoader;
    friend class ModelEditor;
    Model() = default;

    template <class Fn>
    static void visit(const VKBlock& block, Fn& fn) {
        fn(block);
        for (const auto& child : block.children()) visit(*child, fn);
    }

    std::string name_;
    std::string source_;
    std::vector<std::unique_ptr<VKBlock>> blocks_;
    std::deque<VKBlockType> types_;  // interned descriptors; stable addresses
    std::size_t blockCount_ = 0;
    std::vector<std::uint64_t> handleRanges_;  // the first handle of each range of handles the model holds
    // The file as it was read, to know it again when a report asks for locations.
    bool fromFile_ = false;
    std::uint64_t fileSize_ = 0;
    std::int64_t fileTime_ = 0;
    unsigned readJobs_ = 1;
    mutable std::once_flag indexed_;
    mutable std::unique_ptr<const LineIndex> index_;
};

/// Reads a model file. Bad input is a HostError naming the file and the
/// place (JSON position or member path).
KXHOST_API std::unique_ptr<Model> loadModelFile(const std::string& path);

/// Reads a model file on up to `jobs` threads (0: the cores available). The
/// model (blocks, handles, name spans) and any error message are those that
/// reading it on one thread gives; a small file is read on one. (On one
/// thread a large file is read in pieces too, which bounds the memory.)
KXHOST_API std::unique_ptr<Model> loadModelFile(const std::string& path, unsigned jobs);

/// Reads a model from JSON text; `source` names it in error messages.
KXHOST_API std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source);

/// The JSON readers behind parseModel. Both build the same model from the
/// same text, or fail with the same message: the fast one gives up on any
/// document it cannot take whole, and the reference reader then reads it and
/// words the error. FastOnly (for tests and benchmarks) does not fall back:
/// a document the fast reader gives up on is a HostError
/// "<source>: the fast reader gave up".
///
/// With `jobs` above 1, Fast reads a large document on several threads (see
/// loadModelFile) and falls back to one on any trouble. ParallelOnly (for
/// tests and benchmarks) always takes the several-thread path, whatever the
/// size, and does not fall back: "<source>: the parallel reader gave up".
enum class ModelReader { Fast, Reference, FastOnly, ParallelOnly };
KXHOST_API std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source, ModelReader reader);
KXHOST_API std::unique_ptr<Model> parseModel(std::string_view json, const std::string& source, ModelReader reader,
                                             unsigned jobs);

/// The block of a live model with that handle, or null.
KXHOST_API const VKBlock* blockByHandle(double handle);

/// The model that holds the block.
KXHOST_API const Model* modelOf(const VKBlock& block) noexcept;

/// Where the block's name value stands in the text it was read from; empty
/// for a block added or renamed through the ModelEditor, and in a file of
/// 4 GiB or more past that size.
KXHOST_API SourceSpan nameSpan(const VKBlock& block) noexcept;

/// The block's name span as lines and columns of its model's file; nothing
/// when the block has no span or its model no line index.
KXHOST_API std::optional<SourceLocation> locationOf(const VKBlock& block);

}  // namespace kxhost
