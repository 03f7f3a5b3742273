#pragma once

// Edits of a loaded model. The one place that changes a model after it is
// read, so the invariants every reader relies on stay true together: unique
// handles findable while the model lives, parent links, full paths, chart
// ancestry, the block count and the nesting limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostapi/Export.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

/// A graphical record as the model format gives it.
struct GraphicsSpec {
    bool showName = false;
    std::int32_t namePlacement = 0;
    std::optional<std::string> maskType;  // a mask object only when given
};

/// The port object of a numbered port block.
struct PortSpec {
    bool composite = false;
    std::string portName;
    std::string element;
};

/// One transaction of edits on a model. Every edit either happens completely
/// or throws a HostError and changes nothing; `commit` keeps the edits made,
/// `rollback` (or destruction without commit) undoes all of them in reverse.
/// Blocks are named by handle; a handle of a block removed in this
/// transaction names no block any more.
class KXHOST_API ModelEditor {
public:
    explicit ModelEditor(Model& model);
    ~ModelEditor();
    ModelEditor(const ModelEditor&) = delete;
    ModelEditor& operator=(const ModelEditor&) = delete;

    const Model& model() const noexcept { return model_; }
    /// The block of this model with that handle; a HostError when none.
    const VKBlock& block(double handle) const;

    void rename(double handle, const std::string& name);
    void setTextParam(double handle, const std::string& name, const std::string& value);
    void removeTextParam(double handle, const std::string& name);
    void setIntParam(double handle, std::int32_t number, std::int32_t value);
    void removeIntParam(double handle, std::int32_t number);
    /// Replaces the graphical record; none removes it.
    void setGraphics(double handle, const std::optional<GraphicsSpec>& graphics);
    void setOrientation(double handle, std::int32_t orientation);
    /// Makes the block a numbered port block with that port object, or a
    /// plain block when none. The block keeps its handle, place and children.
    void setPort(double handle, const std::optional<PortSpec>& port);
    /// Replaces the compiled information; none removes it.
    void setCompiledTypes(double handle, const std::optional<std::vector<std::int32_t>>& types);
    /// Adds one block, given as a block object of the model format with its
    /// children, under `parent` (0: at the top level) before the child at
    /// `index` (past the end: last). Answers the new block's handle.
    double add(double parent, std::size_t index, std::string_view blockJson);
    /// Removes the block with its subtree.
    void remove(double handle);
    /// Moves the block with its subtree under `parent` (0: the top level),
    /// before the child at `index` there. A block cannot go below itself.
    void move(double handle, double parent, std::size_t index);

    /// Keeps the edits: removed blocks are destroyed and their handles given up.
    void commit();
    /// Undoes every edit not yet committed, last first.
    void rollback();

    /// Throws a HostError naming the first broken invariant of the model.
    static void verify(const Model& model);

    /// No block lies deeper than this (the model reader's limit as well).
    static constexpr std::size_t kMaxDepth = 1000;

private:
    struct Internals;     // the block surgery, in ModelEditor.cpp
    struct ParamIndexes;  // the look-up of the parameters edited, in ModelEditor.cpp
    VKBlock& mutableBlock(double handle);

    Model& model_;
    std::unique_ptr<ParamIndexes> indexes_;
    std::vector<std::function<void()>> undo_;        // last first
    std::vector<std::unique_ptr<VKBlock>> removed_;  // detached subtrees, destroyed at commit
};

}  // namespace kxhost
