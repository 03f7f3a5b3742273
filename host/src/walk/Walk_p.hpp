#pragma once

// The pieces of the traversal that the one-thread and the parallel walk share.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "edittimecheck/CheckService.hpp"
#include "kxhost/CheckSession.hpp"
#include "model/BlockAccess_p.hpp"

namespace kxhost::detail {

/// The message of the exception being handled.
inline std::string currentMessage() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

/// Runs one operation of a check. An exception out of it becomes an entry of
/// `errors` (about `block`'s full path, empty without a block) and the answer
/// false. The path is built only then: the walk itself never needs it.
template <class Operation>
bool guarded(std::vector<CheckFailure>& errors, const edittimecheck::CheckBase& check, const VKBlock* block,
             Operation&& operation) {
    try {
        operation();
        return true;
    } catch (...) {
        std::string message = currentMessage();
        errors.push_back(CheckFailure{check.getCheckId(), check.subCheckId, block ? block->fullPath() : std::string(),
                                      std::move(message)});
        return false;
    }
}

/// Asks `check`, the producer of the violation, for its diagnostic and its
/// help record, and `parent` (its registered check, if another) for help
/// when it has none of its own.
inline void describe(Violation& violation, edittimecheck::CheckBase& check, edittimecheck::CheckBase* parent,
                     std::vector<CheckFailure>& errors) {
    const VKBlock* where = violation.block;
    guarded(errors, check, where, [&] { violation.diagnosticJSON = check.getDiagnosticJSON(violation.result); });
    guarded(errors, check, where, [&] { violation.help = check.getHelp(violation.result); });
    if (!violation.help && parent && parent != &check)
        guarded(errors, *parent, where, [&] { violation.help = parent->getHelp(violation.result); });
}

/// The block a record names if it belongs to `model`, else null.
inline const VKBlock* blockOfRecord(const resultdetail::ResultDetail& record, const Model& model) {
    const VKBlock* block = blockByHandle(record.handle());
    return block && VKBlock::RuntimeAccess::model(*block) == &model ? block : nullptr;
}

/// Walks whole top-level blocks with one set of leaves, adding to one result
/// collection and one error list; blocks walked are counted into `walked`.
class Walker {
public:
    Walker(const std::vector<LeafCheck>& leaves, std::vector<CheckFailure>& errors,
           std::atomic<std::size_t>* walked = nullptr)
        : leaves_(leaves), errors_(errors), walked_(walked), skipBelow_(leaves.size(), kNotSkipping) {}

    /// The top-level blocks [first, last) of the model, depth-first.
    void walk(const Model& model, std::size_t first, std::size_t last) {
        const auto& blocks = model.blocks();
        for (std::size_t i = first; i < last; ++i) {
            visit(*blocks[i], 0);
            if (walked_) walked_->fetch_add(visited_, std::memory_order_relaxed);
            visited_ = 0;
        }
    }

    /// The blocks [first, last) of the model's pre-order sequence `order`, as
    /// the walk of the whole model meets them. The range may begin and end
    /// anywhere in the tree: the leaves first get the context of the first
    /// block (each ancestor's blockExamine, asked again: its answer decides
    /// which leaves see the blocks below, and its errors belong to the range
    /// that visited it), a block whose subtree ends in the range gets its
    /// blockFinishedVisitingChildren here, and the blocks still open at the
    /// end get it too, without errors, so that each leaf object has its calls
    /// paired whatever ranges it walks.
    void walkRange(const Model& model, const std::vector<const VKBlock*>& order, std::size_t first,
                   std::size_t last) {
        if (first >= last) return;
        const VKBlock* node = order[first];
        std::vector<const VKBlock*> ancestors;
        for (const VKBlock* block = node->parent(); block; block = block->parent()) ancestors.push_back(block);
        std::reverse(ancestors.begin(), ancestors.end());
        for (std::size_t depth = 0; depth < ancestors.size(); ++depth) enter(*ancestors[depth], depth);
        budget_ = last - first;
        std::size_t depth = ancestors.size();
        bool complete = true;
        for (bool climbed = false;; climbed = true) {
            // The node and its later siblings; above the first level the node is done already.
            const VKBlock* parent = node->parent();
            const auto& siblings = parent ? parent->children() : model.blocks();
            std::size_t at = 0;
            while (siblings[at].get() != node) ++at;
            if (climbed) ++at;
            for (; at < siblings.size() && complete; ++at) complete = visit(*siblings[at], depth);
            if (!parent) break;
            --depth;
            leave(*parent, depth, complete ? errors_ : discarded_);
            node = parent;
        }
        budget_ = kNoBudget;
        discarded_.clear();
        if (walked_) walked_->fetch_add(visited_, std::memory_order_relaxed);
        visited_ = 0;
    }

    /// Every leaf's finishedTraversal, once the model is walked.
    void finish() {
        for (const LeafCheck& leaf : leaves_)
            guarded(errors_, *leaf.check, nullptr, [&] { leaf.check->finishedTraversal(); });
    }

    const std::vector<edittimecheck::ResultCollection::Entry>& entries() const {
        return service_->getViolationDB()->entries();
    }

private:
    static constexpr std::size_t kNotSkipping = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kNoBudget = std::numeric_limits<std::size_t>::max();

    bool interested(const LeafCheck& leaf, std::int32_t typeCode) const {
        const auto& codes = leaf.blocksOfInterest;
        return codes.empty() || std::find(codes.begin(), codes.end(), typeCode) != codes.end();
    }

    /// Visits the block and what lies below it while the budget lasts; true
    /// when all of it was visited.
    bool visit(const VKBlock& block, std::size_t depth) {
        if (budget_ == 0) return false;
        --budget_;
        ++visited_;
        const std::int32_t typeCode = block.getBlockType().typeCode;
        const bool hasChildren = !block.children().empty();
        edittimecheck::ResultCollection& violations = *violations_;
        const std::size_t n = leaves_.size();
        if (hasChildren && examined_.size() < (depth + 1) * n) examined_.resize((depth + 1) * n);
        for (std::size_t i = 0; i < n; ++i) {
            if (hasChildren) examined_[depth * n + i] = 0;
            if (skipBelow_[i] < depth) continue;  // an ancestor said not to hand it the children
            const LeafCheck& leaf = leaves_[i];
            if (!interested(leaf, typeCode)) continue;
            edittimecheck::CheckBase& check = *leaf.check;
            violations.setProducer(&check);
            guarded(errors_, check, &block, [&] { check.checkBlock(service_, &block); });
            if (!hasChildren) continue;
            guarded(errors_, check, &block, [&] {
                if (check.blockExamine(&block)) examined_[depth * n + i] = 1;
                else skipBelow_[i] = depth;
            });
        }
        violations.setProducer(nullptr);
        if (!hasChildren) return true;

        // The children; then tell the checks that examined this block that they are done.
        bool complete = true;
        for (const auto& child : block.children())
            if (!(complete = visit(*child, depth + 1))) break;
        leave(block, depth, complete ? errors_ : discarded_);
        return complete;
    }

    /// An ancestor of a range's first block: its blockExamine again, as visit asks it.
    void enter(const VKBlock& block, std::size_t depth) {
        const std::int32_t typeCode = block.getBlockType().typeCode;
        const std::size_t n = leaves_.size();
        if (examined_.size() < (depth + 1) * n) examined_.resize((depth + 1) * n);
        for (std::size_t i = 0; i < n; ++i) {
            examined_[depth * n + i] = 0;
            if (skipBelow_[i] < depth) continue;
            const LeafCheck& leaf = leaves_[i];
            if (!interested(leaf, typeCode)) continue;
            edittimecheck::CheckBase& check = *leaf.check;
            guarded(discarded_, check, &block, [&] {
                if (check.blockExamine(&block)) examined_[depth * n + i] = 1;
                else skipBelow_[i] = depth;
            });
        }
    }

    /// The block's children are done (or this walk leaves them): the skipping
    /// below it ends, and the leaves that examined it are told.
    void leave(const VKBlock& block, std::size_t depth, std::vector<CheckFailure>& errors) {
        const std::size_t n = leaves_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (skipBelow_[i] == depth) skipBelow_[i] = kNotSkipping;
            if (!examined_[depth * n + i]) continue;
            edittimecheck::CheckBase& check = *leaves_[i].check;
            guarded(errors, check, &block, [&] { check.blockFinishedVisitingChildren(&block); });
        }
    }

    const std::vector<LeafCheck>& leaves_;
    std::vector<CheckFailure>& errors_;
    std::atomic<std::size_t>* walked_;
    std::size_t visited_ = 0;
    std::size_t budget_ = kNoBudget;  // blocks a range may still visit
    std::vector<CheckFailure> discarded_;  // errors of calls that only restore a leaf's context
    std::shared_ptr<edittimecheck::ResultCollection> violations_ = std::make_shared<edittimecheck::ResultCollection>();
    std::shared_ptr<edittimecheck::CheckService> service_ = std::make_shared<edittimecheck::CheckService>(violations_);
    std::vector<std::size_t> skipBelow_;  // per leaf: the depth of the block whose children it does not want
    // Per depth and leaf: the leaf was given the block at that depth and wants its children.
    std::vector<char> examined_;
};

}  // namespace kxhost::detail
