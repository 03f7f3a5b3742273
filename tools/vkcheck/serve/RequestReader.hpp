#pragma once

// Reads a request body into a tree within bounds: no deeper than kMaxDepth
// and no larger than kTreeBytesPerBodyByte per byte of body, so that a
// hostile frame can neither overflow the stack of whatever walks the tree
// (dump, copies, the readers of an inline model) nor take the memory of the
// models held. The parser is nlohmann's SAX parser, which does not recurse.

#include <cstddef>
#include <string>
#include <string_view>

#include "Workspace.hpp"

namespace vkcheck::serve {

struct ReadRequest {
    Json message;        // the tree, when `error` is empty
    int code = 0;        // else the JSON-RPC error code
    std::string error;   // and why the body was refused
    Json id;             // the top-level "id" (a number or a text) when it could be read, else null
    std::string method;  // the top-level "method" text, when it could be read
};

class RequestReader {
public:
    /// Room for a model of the format's 1000 block levels: each takes two JSON levels.
    static constexpr std::size_t kMaxDepth = 4096;
    /// An estimate of the tree's bytes, never below what it takes, is held to this per byte of body…
    static constexpr std::size_t kTreeBytesPerBodyByte = 16;
    /// …or to this for a small body.
    static constexpr std::size_t kMinTreeBytes = std::size_t{1} << 20;

    static ReadRequest read(std::string_view body);
};

/// Empties a tree from its leaves up. nlohmann's destructor first copies the
/// children of every container to a list of its own, which for a large tree
/// is a large allocation: when memory runs out the destructor cannot throw
/// and the process ends. This allocates nothing; it recurses as deep as the
/// tree, so it is for trees RequestReader read.
void releaseTree(Json& tree) noexcept;

/// Releases a tree when it goes out of scope, also when an exception passes.
class TreeRelease {
public:
    explicit TreeRelease(Json& tree) noexcept : tree_(tree) {}
    ~TreeRelease() { releaseTree(tree_); }
    TreeRelease(const TreeRelease&) = delete;
    TreeRelease& operator=(const TreeRelease&) = delete;

private:
    Json& tree_;
};

}  // namespace vkcheck::serve
