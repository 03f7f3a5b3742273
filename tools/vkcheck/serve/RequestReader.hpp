#pragma once

// Reads a request body into a tree within bounds: no deeper than kMaxDepth
// and no larger than kTreeBytesPerBodyByte per byte of body, so that a
// hostile frame can neither overflow the stack of whatever walks the tree
// (dump, copies, the readers of an inline model) nor take the memory of the
// models held. The parser is nlohmann's SAX parser, which does not recurse.
//
// Then reads the params of a request at their places: a value of the wrong
// kind or a missing member is an invalid-params answer "PLACE: what", with the
// place written as every reader of ours writes one (docs/formats.md).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kxframework/JsonCursor.hpp"

namespace vkcheck::serve {

using Json = nlohmann::ordered_json;

/// JSON-RPC error codes the server answers with.
namespace rpc {
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
constexpr int kUnknownModel = -32001;
constexpr int kNotInitialized = -32002;
constexpr int kEditRejected = -32003;
constexpr int kRequestFailed = -32803;
}  // namespace rpc

/// A request that fails: answered as a JSON-RPC error object.
struct RpcError : std::runtime_error {
    RpcError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
    int code;
};

/// "PLACE: problem" ("problem" alone at the top) for a failure at `path`,
/// which is relative to element `index` of the list at `*list` when a list is given.
inline std::string placedProblem(const std::string* list, std::size_t index, const std::string& path,
                                 std::string_view problem) {
    std::string place = path;
    if (list) {
        place = kxframework::elementPath(*list, index);
        if (!path.empty() && path.front() != '[') place += '.';
        place += path;
    }
    return place.empty() ? std::string(problem) : place + ": " + std::string(problem);
}

/// How a request's params fail: "PLACE: what" (just "what" at the params
/// themselves), a missing member told at its object as `missing "name"`.
///
/// A cursor over one element of a long list (an edit of a batch) starts with
/// an empty place and this failure knowing the list and the index: the
/// element's place is joined in front only when a failure is told, so a batch
/// that is read without fault builds no place texts. withOp names the edit's
/// op after the message: `edits[2].name: expected a text (op "rename")`.
class ParamsFailure : public kxframework::JsonWording {
public:
    ParamsFailure() = default;
    ParamsFailure(const std::string& list, std::size_t index) : list_(&list), index_(index) {}

    /// The same place, told with `(op "op")` after each message.
    ParamsFailure withOp(const std::string& op) const {
        ParamsFailure noted = *this;
        noted.op_ = &op;
        return noted;
    }

    static std::string missingProblem(std::string_view name) { return "missing \"" + std::string(name) + "\""; }

    [[noreturn]] void fail(const std::string& path, std::string_view problem) const {
        fail(path, problem, rpc::kInvalidParams);
    }
    /// A failure at `path` with another answer than invalid params.
    [[noreturn]] void fail(const std::string& path, std::string_view problem, int code) const;

private:
    const std::string* list_ = nullptr;  // the place of the list, when this reads one of its elements
    std::size_t index_ = 0;
    const std::string* op_ = nullptr;
};

/// A value of a request's params and its place.
using Params = kxframework::JsonCursor<const Json, ParamsFailure>;

/// The params of a request, at the top of every place.
inline Params paramsOf(const Json& params) { return Params(params, ParamsFailure()); }

/// Fails at `value`'s place with `code`: the request was read but cannot be done.
[[noreturn]] inline void refuseAt(const Params& value, int code, std::string_view problem) {
    value.failure().fail(value.path(), problem, code);
}

/// Member `name` as a text; empty when it is missing or null.
std::string optionalText(const Params& params, std::string_view name);

/// A 32-bit integer; anything else, a number out of range too, fails with the value as given.
std::int32_t int32(const Params& value);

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
