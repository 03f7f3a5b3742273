/*
 * Holds the check findings of one model and keeps them in step with edits, block by block. An edit
 * batch runs through one ModelEditor while a Plan collects, per block handle, which queries may
 * now answer differently; after the commit, recheck reruns the leaves that read a changed query
 * and reports the difference as a FindingsChange. The first fill comes from one walk of the whole
 * model, with a block-by-block check as the fallback. Entries are keyed by handle and dropped once
 * they hold neither findings nor errors; they share the ID counter nextId_ and the total
 * findings_. The path index paths_ has to be told of every rename, add, remove and move.
 */
#include "Workspace.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "kxhost/HostError.hpp"
#include "kxhost/SameFile.hpp"
#include "report/FindingJson.hpp"
#include "report/Report.hpp"
#include "text/Text.hpp"

namespace vkcheck::serve {

namespace {

using Q = kxhost::BlockQuery;

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

// Two absent helps are equal, an absent and a present one are not. Present ones are compared by
// scope and title, so separate objects for the same help still match.
bool sameHelp(const edittimecheck::CheckHelpPtr& a, const edittimecheck::CheckHelpPtr& b) {
    if (!a || !b) return !a && !b;
    return a->getScopeId() == b->getScopeId() && a->getTitleId() == b->getTitleId();
}

/// Equal in every field a report shows.
bool sameFinding(const Finding& a, const Finding& b) {
    // Both findings must hold a result. The ID is left out on purpose: recheck compares a new
    // finding that has no ID yet, to decide whether it may take over an old one.
    const auto& x = *a.result;
    const auto& y = *b.result;
    return a.leaf == b.leaf && a.checkType == b.checkType && a.block == b.block && x.checkId() == y.checkId() &&
           x.resultId() == y.resultId() && x.checkAlgoId() == y.checkAlgoId() && x.handle() == y.handle() &&
           x.checkStatus() == y.checkStatus() && x.description() == y.description() &&
           x.statusText() == y.statusText() && x.recAction() == y.recAction() &&
           a.diagnosticJSON == b.diagnosticJSON && sameHelp(a.help, b.help);
}

using kxframework::JsonKind;

// An absent member reads as false.
bool flag(const Params& object, std::string_view name) {
    const auto value = object.find(name);
    return value && value->flag();
}

/// Where an added or moved block goes among its siblings; the end when not given.
std::size_t position(const Params& edit) {
    // An index of 0 is a real place (the front), so "not given" needs a value of its own: the
    // largest size_t.
    const auto index = edit.find("index");
    if (!index || index->isNull()) return std::numeric_limits<std::size_t>::max();
    return index->count();
}

// A null answers nullopt, which setGraphics gets in place of a spec. A member left out of the
// object gives the spec's default (showName gives false), not the value the block has now.
std::optional<kxhost::GraphicsSpec> graphicsOf(const Params& value) {
    if (value.isNull()) return std::nullopt;
    value.expect(JsonKind::object, "an object or null");
    kxhost::GraphicsSpec spec;
    spec.showName = flag(value, "showName");
    if (const auto placement = value.find("namePlacement")) spec.namePlacement = int32(*placement);
    if (const auto maskType = value.find("maskType")) spec.maskType = maskType->text();
    return spec;
}

std::optional<kxhost::PortSpec> portOf(const Params& value) {
    if (value.isNull()) return std::nullopt;
    value.expect(JsonKind::object, "an object or null");
    kxhost::PortSpec spec;
    spec.composite = flag(value, "composite");
    if (const auto portName = value.find("portName")) spec.portName = portName->text();
    if (const auto element = value.find("element")) spec.element = element->text();
    return spec;
}

// A null and an empty list stay apart: null gives nullopt, [] gives a list with no types.
std::optional<std::vector<std::int32_t>> typesOf(const Params& value) {
    if (value.isNull()) return std::nullopt;
    value.expect(JsonKind::list, "a list of integers or null");
    std::vector<std::int32_t> types;
    for (std::size_t i = 0; i < value.size(); ++i) types.push_back(int32(value.element(i)));
    return types;
}

/// Where the finding's block name stands in the model file, while the block lives.
std::optional<kxhost::SourceLocation> locationOf(const Finding& finding) {
    // Looked up on each write instead of being stored, so the location follows the block as it
    // stands now; once the handle no longer resolves, the finding is written without one.
    const VKBlock* block = kxhost::blockByHandle(finding.result->handle());
    return block ? kxhost::locationOf(*block) : std::nullopt;
}

}  // namespace

void writeFinding(JsonStream& out, const Finding& finding) {
    out.beginObject();
    out.key("id");
    out.value(finding.id);
    // The block's path is optional, so it is passed as a pointer into the finding, null when there
    // is none.
    writeFindingMembers(out, FindingFields{*finding.result, finding.checkType, finding.block ? &*finding.block : nullptr,
                                           locationOf(finding), finding.diagnosticJSON, finding.help});
    out.endObject();
}

Json findingJson(const Finding& finding) {
    // The query answers a tree; the members are written once, by writeFinding.
    std::string text;
    {
        // The inner scope ends the stream before the text is parsed, so the parse does not depend
        // on when the stream hands over its last characters.
        JsonStream out(text, /*depth=*/0, /*first=*/true, /*pretty=*/false);
        writeFinding(out, finding);
    }
    return Json::parse(text);
}

Json failureJson(const kxhost::CheckFailure& failure) { return errorEntryJson(failure, EmptyBlock::Null); }

/// The blocks an edit batch touched, each with what changed about it.
class Workspace::Plan {
public:
    // Masks of repeated edits are merged: a rename followed by a setParam on the same block leaves
    // Name, FullPath and TextParam in one mask, and the block is rechecked once.
    void mark(double handle, QueryMask changed) {
        const auto [it, fresh] = masks_.try_emplace(handle, 0);
        if (fresh) order_.push_back(handle);
        it->second |= changed;
    }
    // The root and the blocks below it can change in different ways: after a rename the root has a
    // new name and path, its descendants only a new path. Handles are recorded, not pointers,
    // because a marked block may be gone by the time it is rechecked.
    void markSubtree(const VKBlock& root, QueryMask self, QueryMask below) {
        mark(root.getHandle(), self);
        for (const auto& child : root.children()) markAll(*child, below);
    }
    // A block without a parent marks nothing.
    void markParent(const VKBlock& block) {
        if (const VKBlock* parent = block.parent()) mark(parent->getHandle(), maskOf(Q::Children));
    }
    const std::vector<double>& order() const { return order_; }
    // Throws for a handle that was never marked, so ask only for handles taken from order().
    QueryMask changed(double handle) const { return masks_.at(handle); }

private:
    void markAll(const VKBlock& block, QueryMask changed) {
        mark(block.getHandle(), changed);
        for (const auto& child : block.children()) markAll(*child, changed);
    }
    // Handles in the order they were first marked, each once; this fixes the order of rechecks and
    // with it the order of new IDs.
    std::vector<double> order_;
    std::unordered_map<double, QueryMask> masks_;
};

Workspace::Workspace(std::string id, std::unique_ptr<kxhost::Model> model, std::string file)
    : id_(std::move(id)), model_(std::move(model)), file_(std::move(file)) {}

// An empty file_ matches no path.
bool Workspace::readFrom(const std::string& path) const { return !file_.empty() && kxhost::sameFile(path, file_); }

// Goes by the handle the result names, not by the entry that holds the finding. Nullopt when that
// block is gone or belongs to another model.
std::optional<std::string> Workspace::pathOf(const resultdetail::ResultDetailPtr& result) const {
    const VKBlock* block = kxhost::blockByHandle(result->handle());
    if (!block || kxhost::modelOf(*block) != model_.get()) return std::nullopt;
    return block->fullPath();
}

// Brings one block's entry up to date and appends what came and went to change. The old findings
// are split into those whose leaf runs again and those kept; new findings equal to an old one
// inherit its ID, so only real differences are reported.
void Workspace::recheck(double handle, QueryMask changed, const Checking& checking, FindingsChange& change) {
    auto found = entries_.find(handle);
    const VKBlock* block = kxhost::blockByHandle(handle);
    // A handle can resolve to a block of another model, so finding a block is not enough: it must
    // also belong to this one.
    if (!block || kxhost::modelOf(*block) != model_.get()) {  // removed: its findings go with it
        if (found == entries_.end()) return;
        findings_ -= found->second.findings.size();
        for (Finding& finding : found->second.findings) change.removed.push_back(std::move(finding));
        entries_.erase(found);
        return;
    }
    // Counts the block even when none of its leaves turns out to read a changed query.
    ++change.rechecked;

    const std::size_t leaves = checking.leafReads.size();
    // The full mask runs every leaf, including one whose read mask is empty and would fail the
    // test below. With any other mask a leaf runs only on overlap: one that reads Name and Parent
    // is skipped when only Children changed.
    const bool everything = changed == kEveryQuery;
    rerunFlag_.assign(leaves, 0);
    rerun_.clear();
    for (std::size_t leaf = 0; leaf < leaves; ++leaf) {
        if (everything || (checking.leafReads[leaf] & changed)) rerunFlag_[leaf] = 1;
    }
    // An error entry names the block's path in its place and message.
    if (found != entries_.end() && (changed & maskOf(Q::FullPath))) {
        // Such a leaf runs again even if its own reads do not include the path, or the entry would
        // go on showing the old one. The range test keeps a leaf number outside the list from
        // indexing the flags.
        for (const auto& failed : found->second.errors)
            if (failed.leaf < leaves) rerunFlag_[failed.leaf] = 1;
    }
    // Collecting from the flags gives each leaf once and in ascending order.
    for (std::size_t leaf = 0; leaf < leaves; ++leaf)
        if (rerunFlag_[leaf]) rerun_.push_back(leaf);
    // With an entry present the work goes on even when no leaf runs, since kept findings may still
    // need their new path.
    if (rerun_.empty() && found == entries_.end()) return;

    // Cleared even when no check follows; otherwise the results of the block checked before would
    // be filed under this one.
    scratch_.clear();
    if (!rerun_.empty()) checking.checker->check(*block, rerun_, scratch_);
    if (found == entries_.end()) {
        if (scratch_.violations.empty() && scratch_.errors.empty()) return;
        found = entries_.emplace(handle, Entry{}).first;
    }
    Entry& entry = found->second;
    // On a full recheck this also holds for errors whose leaf number is out of range, so they are
    // dropped; on a partial one they stay.
    const auto rerunning = [&](std::size_t leaf) { return everything || (leaf < leaves && rerunFlag_[leaf]); };

    std::vector<Finding> kept;
    std::vector<Finding> replaced;
    // Empties entry.findings of its contents; the list is put together again from kept and fresh
    // below.
    for (Finding& finding : entry.findings) (rerunning(finding.leaf) ? replaced : kept).push_back(std::move(finding));
    // Lets each old finding be matched once. If one old finding meets two equal new ones, the
    // first takes its ID and the second is reported as added.
    std::vector<char> matched(replaced.size(), 0);
    std::vector<Finding> fresh;
    fresh.reserve(scratch_.violations.size());
    // Inside this loop "found" is the violation and hides the entry's iterator of the same name,
    // which is needed again at the end of the method.
    for (auto& found : scratch_.violations) {
        Finding finding;
        finding.leaf = found.leaf;
        finding.result = std::move(found.violation.result);
        finding.checkType = found.violation.checkType;
        finding.diagnosticJSON = std::move(found.violation.diagnosticJSON);
        finding.help = std::move(found.violation.help);
        // The path is copied as text, so the finding does not lean on the block pointer later.
        // Being part of the comparison, a changed path makes a rerun finding count as one removed
        // and one added.
        if (found.violation.block) finding.block = found.violation.block->fullPath();
        bool same = false;
        for (std::size_t i = 0; i < replaced.size() && !same; ++i) {
            if (matched[i] || !sameFinding(replaced[i], finding)) continue;
            matched[i] = 1;
            finding.id = replaced[i].id;
            same = true;
        }
        if (!same) {
            finding.id = nextId_++;
            // A copy, since the entry keeps the finding itself.
            change.added.push_back(finding);
        }
        fresh.push_back(std::move(finding));
    }
    for (std::size_t i = 0; i < replaced.size(); ++i)
        if (!matched[i]) change.removed.push_back(std::move(replaced[i]));

    // Findings of leaves not run again keep their texts; only the path they show may have moved.
    if (changed & maskOf(Q::FullPath)) {
        // A kept finding with a new path is reported as a pair: the old state under its old ID in
        // removed, the new state under a fresh ID in added.
        for (Finding& finding : kept) {
            std::optional<std::string> path = pathOf(finding.result);
            if (path == finding.block) continue;
            // Has to be copied before the path and ID are overwritten below.
            change.removed.push_back(finding);
            finding.block = std::move(path);
            finding.id = nextId_++;
            // Links the two halves by index: the removed one is already stored (size - 1), the
            // added one is about to be (size). With 2 removed and 1 added before this finding, the
            // pair is (2, 1).
            change.moved.emplace_back(change.removed.size() - 1, change.added.size());
            change.added.push_back(finding);
        }
    }

    // Kept findings do not alter the total. With 10 in all, 3 replaced and 2 fresh, it becomes 9.
    // Moving elements out of replaced did not change its size.
    findings_ -= replaced.size();
    findings_ += fresh.size();
    entry.findings = std::move(kept);
    for (Finding& finding : fresh) entry.findings.push_back(std::move(finding));
    // Puts fresh findings back among the kept ones: leaves 0, 4 and then 2 become 0, 2, 4. The
    // stable sort preserves the checker's order within a leaf.
    std::stable_sort(entry.findings.begin(), entry.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.leaf < b.leaf; });

    auto& errors = entry.errors;
    // Errors of leaves that ran again are outdated whether or not they failed this time; any new
    // failure is appended next.
    errors.erase(std::remove_if(errors.begin(), errors.end(), [&](const auto& failed) { return rerunning(failed.leaf); }),
                 errors.end());
    for (auto& failed : scratch_.errors) errors.push_back(std::move(failed));
    std::stable_sort(errors.begin(), errors.end(), [](const auto& a, const auto& b) { return a.leaf < b.leaf; });
    // Keeps the rule that a block with nothing to report has no entry. The references entry and
    // errors are invalid after this, so it must stay last.
    if (entry.findings.empty() && errors.empty()) entries_.erase(found);
}

FindingsChange Workspace::checkAll(const Checking& checking) {
    FindingsChange change;
    model_->forEachBlock([&](const VKBlock& block) { recheck(block.getHandle(), kEveryQuery, checking, change); });
    return change;
}

// Expects a workspace without entries: the walk's results are added to entries_ without clearing
// it first. One model is walked, so its result is the front one.
void Workspace::checkOpened(const Checking& checking, unsigned jobs) {
    std::vector<kxhost::WalkResult> walked = checking.session->walk({model_.get()}, kxhost::WalkOptions{jobs, nullptr});
    if (fillFromWalk(checking, walked.front())) return;
    // Starts the count afresh so that IDs begin at 1. The change checkAll answers is ignored, as
    // there is no earlier state to compare with.
    entries_.clear();
    findings_ = 0;
    nextId_ = 1;
    checkAll(checking);
}

/// The walk credits a violation to the first leaf of the check that made it and to the block its record
/// names; the server keeps it under the block and leaf that were checked. The two agree unless a check is
/// a leaf twice, a violation is made outside checkBlock (no producer) or its record names no block of the
/// model: then false, and nothing is kept. The walk's error entries do not tell their leaf: the blocks they
/// name are checked again on their own.
bool Workspace::fillFromWalk(const Checking& checking, kxhost::WalkResult& walked) {
    // With one check at leaves 1 and 4, the walk would credit the violations of both to leaf 1, so
    // any repeated check rules this path out.
    const auto& leaves = checking.session->leaves();
    for (std::size_t i = 0; i < leaves.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (leaves[i].check == leaves[j].check) return false;
    // Must finish before anything is stored or moved out of walked: on false the caller checks the
    // model again from the start.
    for (const kxhost::Violation& violation : walked.violations)
        if (!violation.leaf || !violation.block) return false;

    // The walk's violations come block after block in walk order, each block's by leaf (a record names the
    // block being walked: the checks read no other), so they are filed a block's run at a time and numbered
    // as they come. A block whose findings come apart or out of leaf order is sorted, and then everything
    // is numbered again in walk order.
    auto& violations = walked.violations;
    // An upper bound: each violation opens at most one entry.
    entries_.reserve(violations.size());
    bool inOrder = true;
    // Has no step of its own; the inner loop carries i to the end of the block's run.
    for (std::size_t i = 0; i < violations.size();) {
        const VKBlock* block = violations[i].block;
        std::size_t end = i + 1;
        while (end < violations.size() && violations[end].block == block) ++end;
        // An entry that already exists means the block's findings came apart. For the blocks A, A,
        // B, A the third run finds A's entry, and inOrder turns false.
        auto [entry, fresh] = entries_.try_emplace(block->getHandle());
        inOrder = inOrder && fresh;
        auto& list = entry->second.findings;
        list.reserve(list.size() + (end - i));
        // One path serves the whole run, as all its violations name the same block.
        const std::string path = block->fullPath();
        for (; i < end; ++i) {
            kxhost::Violation& violation = violations[i];
            Finding finding;
            finding.id = nextId_++;
            // The violation points into the session's list of leaves, so the distance from its
            // start is the index: a pointer to the third leaf gives 2.
            finding.leaf = static_cast<std::size_t>(violation.leaf - leaves.data());
            finding.result = std::move(violation.result);
            finding.checkType = violation.checkType;
            finding.diagnosticJSON = std::move(violation.diagnosticJSON);
            finding.help = std::move(violation.help);
            finding.block = path;
            // Equal leaves are in order, since one leaf can report several findings; only a step
            // back, such as leaf 3 followed by leaf 1, clears the flag.
            inOrder = inOrder && (list.empty() || list.back().leaf <= finding.leaf);
            list.push_back(std::move(finding));
        }
    }
    findings_ = violations.size();
    if (!inOrder) {
        const auto byLeaf = [](const Finding& a, const Finding& b) { return a.leaf < b.leaf; };
        for (auto& [handle, entry] : entries_) std::stable_sort(entry.findings.begin(), entry.findings.end(), byLeaf);
    }

    std::vector<double> failing;
    for (const kxhost::CheckFailure& error : walked.errors) {
        if (error.block.empty()) continue;  // finishedTraversal's: the server never ends a traversal
        // An error gives only a path, and several blocks may share one, so every block with that
        // path is checked again.
        paths_.forEach(error.block, [&](const VKBlock& block) { failing.push_back(block.getHandle()); });
    }
    // Two errors of one block, or a path that was named twice, yield the same handle more than
    // once; each block should be rechecked once.
    std::sort(failing.begin(), failing.end());
    failing.erase(std::unique(failing.begin(), failing.end()), failing.end());
    FindingsChange unused;
    for (const double handle : failing) {
        // Drops what the walk filed, without lowering findings_. The total and the IDs are
        // therefore off until numberFindings, which runs whenever failing is not empty, sets both
        // again.
        entries_.erase(handle);
        recheck(handle, kEveryQuery, checking, unused);
    }
    if (!inOrder || !failing.empty()) numberFindings();
    return true;
}

/// IDs in walk order, as checking the blocks one after the other gives them.
void Workspace::numberFindings() {
    // Goes through the model rather than entries_, whose own order is not the walk's. Blocks with
    // 2, 0 and 3 findings get the IDs 1 to 2 and 3 to 5, leaving findings_ at 5 and nextId_ at 6.
    nextId_ = 1;
    findings_ = 0;
    model_->forEachBlock([&](const VKBlock& block) {
        const auto found = entries_.find(block.getHandle());
        if (found == entries_.end()) return;
        for (Finding& finding : found->second.findings) finding.id = nextId_++;
        findings_ += found->second.findings.size();
    });
}

void Workspace::applyEdit(kxhost::ModelEditor& editor, const Params& item, Plan& plan, Json& results) {
    const Params op = item.member("op");
    // The same JSON, but with the operation's name in its failure context, so that a complaint
    // about a member can tell which edit it belongs to.
    const Params edit(item.json(), item.failure().withOp(op.text()));
    bool known = false;
    try {
        // A HostError from the editor becomes a refusal of this edit; other exceptions pass
        // through unchanged. Either way the batch ends.
        known = applyOp(editor, op.text(), edit, plan, results);
    } catch (const kxhost::HostError& error) {
        refuseAt(edit, rpc::kEditRejected, error.what());
    }
    // The list of names repeats the branches of applyOp and has to be extended along with them.
    if (!known)
        op.fail("unknown edit \"" + op.text() +
                "\" (rename, setParam, removeParam, setIntParam, removeIntParam, setGraphics, setPort, "
                "setCompiledTypes, add, remove, move)");
}

// Each branch resolves its block, changes the model through the editor and marks in the plan what
// the checks may now see differently. Branches that alter names or structure also update paths_,
// so that later edits of the batch resolve against the new state. Answers false, with no result
// added, for an unknown operation.
bool Workspace::applyOp(kxhost::ModelEditor& editor, const std::string& op, const Params& edit, Plan& plan,
                        Json& results) {
    // Resolved only when a branch asks for it, because in an add the member "block" is the new
    // block's description and not a reference.
    auto target = [&]() -> const VKBlock& { return resolve(edit.member("block")); };
    auto parentOf = [&]() -> double {
        const auto parent = edit.find("parent");
        // A missing or null parent is handed to the editor as handle 0.
        if (!parent || parent->isNull()) return 0;
        return resolve(*parent).getHandle();
    };
    Json result = nullptr;
    if (op == "rename") {
        const VKBlock& block = target();
        editor.rename(block.getHandle(), edit.member("name").text());
        paths_.renamed(block);
        // A block's name is part of the path of everything below it, so the descendants are marked
        // too, but for their path alone.
        plan.markSubtree(block, maskOf(Q::Name) | maskOf(Q::FullPath), maskOf(Q::FullPath));
    } else if (op == "setParam") {
        const VKBlock& block = target();
        editor.setTextParam(block.getHandle(), edit.member("name").text(), edit.member("value").text());
        plan.mark(block.getHandle(), maskOf(Q::TextParam));
    } else if (op == "removeParam") {
        const VKBlock& block = target();
        editor.removeTextParam(block.getHandle(), edit.member("name").text());
        plan.mark(block.getHandle(), maskOf(Q::TextParam));
    } else if (op == "setIntParam") {
        const VKBlock& block = target();
        editor.setIntParam(block.getHandle(), int32(edit.member("number")), int32(edit.member("value")));
        plan.mark(block.getHandle(), maskOf(Q::IntParam));
    } else if (op == "removeIntParam") {
        const VKBlock& block = target();
        editor.removeIntParam(block.getHandle(), int32(edit.member("number")));
        plan.mark(block.getHandle(), maskOf(Q::IntParam));
    } else if (op == "setGraphics") {
        const VKBlock& block = target();
        const double handle = block.getHandle();
        QueryMask changed = maskOf(Q::Graphics);
        const auto graphics = graphicsOf(edit.member("graphics"));
        std::optional<std::int32_t> orientation;
        // The orientation is optional, and its query is marked only when it was given, which
        // spares the leaves that read nothing else.
        if (const auto given = edit.find("orientation")) orientation = int32(*given);
        editor.setGraphics(handle, graphics);
        if (orientation) {
            editor.setOrientation(handle, *orientation);
            changed |= maskOf(Q::Orientation);
        }
        plan.mark(handle, changed);
    } else if (op == "setPort") {
        const double handle = target().getHandle();
        editor.setPort(handle, portOf(edit.member("port")));
        plan.mark(handle, maskOf(Q::Port));
    } else if (op == "setCompiledTypes") {
        const double handle = target().getHandle();
        editor.setCompiledTypes(handle, typesOf(edit.member("types")));
        plan.mark(handle, maskOf(Q::CompiledTypes));
    } else if (op == "add") {
        const Json& block = edit.member("block").expect(JsonKind::object, "a block object").json();
        const double parent = parentOf();
        const double handle = editor.add(parent, position(edit), block.dump());
        const VKBlock& added = editor.block(handle);
        paths_.childrenChanged(added.parent());
        // Nothing in the new subtree has been checked yet, so every leaf must run on it.
        plan.markSubtree(added, kEveryQuery, kEveryQuery);
        plan.markParent(added);
        result = Json{{"handle", handle}};
    } else if (op == "remove") {
        const VKBlock& block = target();
        // Marking has to come before the removal, while the subtree and the parent can still be
        // read. The later recheck finds these handles gone and moves their findings to removed.
        plan.markSubtree(block, kEveryQuery, kEveryQuery);
        plan.markParent(block);
        paths_.removing(block);
        editor.remove(block.getHandle());
    } else if (op == "move") {
        const VKBlock& block = target();
        const double parent = parentOf();
        // The parent being left is marked before the move, the new one after it, as both see their
        // children change. If they are the same block, the marks merge into one recheck.
        plan.markParent(block);
        const QueryMask place = maskOf(Q::FullPath) | maskOf(Q::InsideChart) | maskOf(Q::Parent);
        // Taken before the move; afterwards parent() tells the new place.
        const VKBlock* from = block.parent();
        editor.move(block.getHandle(), parent, position(edit));
        paths_.childrenChanged(from);
        paths_.childrenChanged(editor.block(block.getHandle()).parent());
        plan.markSubtree(editor.block(block.getHandle()), place, place);
        plan.markParent(editor.block(block.getHandle()));
    } else {
        return false;
    }
    // One result per edit, null where there is nothing to tell, so that results line up with the
    // edits by index. Only add answers more, the new handle.
    results.push_back(std::move(result));
    return true;
}

FindingsChange Workspace::edit(const Params& edits, const Checking& checking, Json& results) {
    edits.expect(JsonKind::list, "a list of edits");
    results = Json::array();
    Plan plan;
    try {
        kxhost::ModelEditor editor(*model_);  // undoes every edit unless committed
        for (std::size_t i = 0; i < edits.size(); ++i)
            applyEdit(editor, Params(edits.json()[i], ParamsFailure(edits.path(), i)), plan, results);
        editor.commit();
    } catch (...) {
        // The editor is destroyed while the exception leaves the try block, so the model is
        // already back in its old state when the index is emptied here.
        paths_.clear();  // the batch is undone; the index may hold what it did
        throw;
    }
    // Checks run only after the commit, on the final state of the model. A refused batch thus
    // leaves the stored findings, the IDs and the total as they were.
    FindingsChange change;
    for (const double handle : plan.order()) recheck(handle, plan.changed(handle), checking, change);
    return change;
}

Json Workspace::findings(const VKBlock* subtree) const {
    Json list = Json::array();
    Json errors = Json::array();
    auto visit = [&](const VKBlock& block) {
        const auto found = entries_.find(block.getHandle());
        if (found == entries_.end()) return;
        for (const Finding& finding : found->second.findings) list.push_back(findingJson(finding));
        for (const auto& failed : found->second.errors) errors.push_back(failureJson(failed.failure));
    };
    if (subtree) {
        // Walks the subtree with its own stack, parents before children. Children are pushed in
        // reverse so that the first is popped first: for A with children B and C, the order is A,
        // B, C.
        std::vector<const VKBlock*> stack{subtree};
        while (!stack.empty()) {
            const VKBlock* block = stack.back();
            stack.pop_back();
            visit(*block);
            const auto& children = block->children();
            for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
        }
    } else {
        model_->forEachBlock(visit);
    }
    return Json{{"findings", std::move(list)}, {"errors", std::move(errors)}};
}

// Null means that the block has neither findings nor errors. A block with errors alone gives a
// pointer to an empty list. Do not hold the pointer across an edit, which may change or erase the
// entry.
const std::vector<Finding>* Workspace::findingsOf(double handle) const {
    const auto found = entries_.find(handle);
    return found == entries_.end() ? nullptr : &found->second.findings;
}

const std::vector<kxhost::BlockFindings::Failed>* Workspace::errorsOf(double handle) const {
    const auto found = entries_.find(handle);
    return found == entries_.end() ? nullptr : &found->second.errors;
}

// Takes a number as a handle and anything else as a full path. The code relies on refuseAt not
// returning, since the block is dereferenced right after each test.
const VKBlock& Workspace::resolve(const Params& reference) {
    const Json& value = reference.json();
    if (value.is_number()) {
        const VKBlock* block = kxhost::blockByHandle(value.get<double>());
        if (!block || kxhost::modelOf(*block) != model_.get())
            refuseAt(reference, rpc::kEditRejected, "model " + id_ + " has no block with handle " + value.dump());
        return *block;
    }
    const std::string& path = reference.text("a block handle (a number) or a full path (a text)");
    const BlockPaths::Found found = paths_.find(path);
    if (!found.block) refuseAt(reference, rpc::kEditRejected, "model " + id_ + " has no block '" + path + "'");
    // A path need not be unique. If two blocks share it, the reference is refused rather than
    // settled by picking one.
    if (found.count > 1)
        refuseAt(reference, rpc::kEditRejected,
                 std::to_string(found.count) + " blocks have the path '" + path + "'; name the block by its handle");
    return *found.block;
}

Json Workspace::blocks(const VKBlock* subtree, std::size_t depth) const {
    // The lambda gets itself as an argument in order to recurse, and needs the written return type
    // because it calls itself before its return statement.
    auto describe = [&](const VKBlock& block, std::size_t levels, auto& self) -> Json {
        Json entry{{"handle", block.getHandle()},
                   {"name", narrow(block.getName().str())},
                   {"path", block.fullPath()},
                   {"type", narrow(block.getBlockType().typeName.str())},
                   {"typeCode", block.getBlockType().typeCode}};
        if (!block.children().empty()) {
            // At the depth limit only the number of children is given. With depth 1, a root with
            // two children of three blocks each lists both under "blocks", and each of them shows
            // "children": 3. A block without children has neither member.
            if (levels == 0) {
                entry["children"] = block.children().size();
            } else {
                Json children = Json::array();
                for (const auto& child : block.children()) children.push_back(self(*child, levels - 1, self));
                entry["blocks"] = std::move(children);
            }
        }
        return entry;
    };
    Json list = Json::array();
    // A subtree still answers a list, with that one block in it, so both cases have the same
    // shape.
    if (subtree) {
        list.push_back(describe(*subtree, depth, describe));
    } else {
        for (const auto& block : model_->blocks()) list.push_back(describe(*block, depth, describe));
    }
    return list;
}

}  // namespace vkcheck::serve
