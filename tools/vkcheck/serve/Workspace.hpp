#pragma once

// One open model with its findings, kept per block so that after an edit only
// the blocks and leaves the edit can affect are checked again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "BlockPaths.hpp"
#include "RequestReader.hpp"
#include "kxhost/BlockChecker.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ModelEditor.hpp"
#include "report/BundleRules.hpp"
#include "report/JsonStream.hpp"

namespace vkcheck::serve {

/// Every check also reads the full path when its configuration excludes
/// paths from its scope (the scope test compares them).
constexpr QueryMask kScopeReads = maskOf(kxhost::BlockQuery::FullPath);

/// The checks every open model is checked with.
struct Checking {
    const kxhost::CheckSession* session = nullptr;
    kxhost::BlockChecker* checker = nullptr;
    std::vector<QueryMask> leafReads;  // per leaf of the session: what its check reads of a block
};

struct Finding {
    std::uint64_t id = 0;
    std::size_t leaf = 0;
    resultdetail::ResultDetailPtr result;
    std::int32_t checkType = 0;
    std::u16string diagnosticJSON;
    edittimecheck::CheckHelpPtr help;
    std::optional<std::string> block;  // the full path of the block the result names
};

/// A finding as the server sends it: its ID, then the members of a violation
/// of the JSON report (writeFindingMembers).
void writeFinding(JsonStream& out, const Finding& finding);
/// The same as a tree, for the answers that are built as one.
Json findingJson(const Finding& finding);
/// An error entry as the server sends it: `block` null when it is about no block.
Json failureJson(const kxhost::CheckFailure& failure);

/// The findings an edit added and removed, kept as findings (shared records)
/// until the notification streams them: a rename moves hundreds of them.
struct FindingsChange {
    std::vector<Finding> added;
    std::vector<Finding> removed;
    /// (removed, added) index pairs of findings that only moved: the same
    /// finding under a new path and ID. The notification writes their text once.
    std::vector<std::pair<std::size_t, std::size_t>> moved;
    std::size_t rechecked = 0;  // blocks checked again
};

class Workspace {
public:
    /// `file`: the file the model was read from; empty for an inline model.
    Workspace(std::string id, std::unique_ptr<kxhost::Model> model, std::string file = {});

    const std::string& id() const noexcept { return id_; }
    const std::string& file() const noexcept { return file_; }
    /// Whether `path` names the file the model was read from (another path, a link to it).
    bool readFrom(const std::string& path) const;
    const kxhost::Model& model() const noexcept { return *model_; }
    std::size_t findingCount() const noexcept { return findings_; }

    /// Checks every block with every leaf; what changed against the findings held.
    FindingsChange checkAll(const Checking& checking);
    /// The findings of a model just opened, from one walk of it on `jobs` threads
    /// (0: the cores available): the same findings, IDs and order as checkAll.
    void checkOpened(const Checking& checking, unsigned jobs);

    /// Applies the edits (a JSON list) all or none: a bad edit throws an
    /// RpcError naming it and the model stays as it was. `results` gets one
    /// entry per edit (the new handle for an added block, else null).
    FindingsChange edit(const Params& edits, const Checking& checking, Json& results);

    /// {"findings": [...], "errors": [...]} of the subtree (null: the whole model), in walk order.
    Json findings(const VKBlock* subtree) const;

    /// The findings and error entries held for the block with that handle; null when it has none.
    const std::vector<Finding>* findingsOf(double handle) const;
    const std::vector<kxhost::BlockFindings::Failed>* errorsOf(double handle) const;

    /// A block named by handle (a number) or by full path (a text naming exactly one block).
    const VKBlock& resolve(const Params& reference);

    /// The subtree as a tree of {handle, name, path, type, typeCode, blocks}, `depth` levels deep.
    Json blocks(const VKBlock* subtree, std::size_t depth) const;

private:
    struct Entry {
        std::vector<Finding> findings;  // by leaf, then in the order the leaf added them
        std::vector<kxhost::BlockFindings::Failed> errors;
    };

    class Plan;
    /// `item`: an edit of the batch; a failure of the model's editor is told at its place.
    void applyEdit(kxhost::ModelEditor& editor, const Params& item, Plan& plan, Json& results);
    /// False for an op it does not know.
    bool applyOp(kxhost::ModelEditor& editor, const std::string& op, const Params& edit, Plan& plan, Json& results);
    void recheck(double handle, QueryMask changed, const Checking& checking, FindingsChange& change);
    std::optional<std::string> pathOf(const resultdetail::ResultDetailPtr& result) const;
    bool fillFromWalk(const Checking& checking, kxhost::WalkResult& walked);
    void numberFindings();

    std::string id_;
    std::unique_ptr<kxhost::Model> model_;
    std::string file_;
    BlockPaths paths_{*model_};
    std::unordered_map<double, Entry> entries_;
    std::size_t findings_ = 0;
    std::uint64_t nextId_ = 1;
    kxhost::BlockFindings scratch_;
    std::vector<std::size_t> rerun_;
    std::vector<char> rerunFlag_;
};

}  // namespace vkcheck::serve
