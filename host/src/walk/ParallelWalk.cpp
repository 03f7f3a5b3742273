// The walk of several models spread over threads, with the results of the
// one-thread walk.

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "Walk_p.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Parallel.hpp"

namespace kxhost {

namespace {

using CheckPtr = std::shared_ptr<edittimecheck::CheckBase>;

/// One thread's own copies of the leaves: leaf i drives the clone of the
/// session's leaf i, with the clone of its registered check.
struct LeafSet {
    std::vector<LeafCheck> leaves;
    std::unordered_map<const edittimecheck::CheckBase*, std::size_t> indexOf;  // clone → session leaf index
};

/// A clone the caller owns, or null when the check cannot give one.
CheckPtr cloneOf(const edittimecheck::CheckBase& check) {
    try {
        return CheckPtr(check.clone());
    } catch (...) {
        return nullptr;
    }
}

/// One set per thread, or none when a check cannot be cloned.
std::vector<LeafSet> cloneLeaves(const std::vector<LeafCheck>& leaves, unsigned threads) {
    // A check that is a leaf more than once stands for its first leaf, as in the one-thread walk.
    std::vector<std::size_t> first(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        first[i] = i;
        for (std::size_t j = 0; j < i; ++j)
            if (leaves[j].check == leaves[i].check) {
                first[i] = first[j];
                break;
            }
    }
    std::vector<LeafSet> sets(threads);
    for (LeafSet& set : sets) {
        std::unordered_map<const edittimecheck::CheckBase*, CheckPtr> clones;
        auto cloned = [&](const CheckPtr& original) -> CheckPtr {
            if (!original) return nullptr;
            auto& clone = clones[original.get()];
            if (!clone) clone = cloneOf(*original);
            return clone;
        };
        for (std::size_t i = 0; i < leaves.size(); ++i) {
            const LeafCheck& leaf = leaves[i];
            LeafCheck copy{cloned(leaf.check), cloned(leaf.registered), leaf.blocksOfInterest};
            if (!copy.check || (leaf.registered && !copy.registered)) return {};
            set.indexOf.emplace(copy.check.get(), first[i]);
            set.leaves.push_back(std::move(copy));
        }
    }
    return sets;
}

/// A run of consecutive blocks of one model's pre-order sequence, walked by one thread.
struct Unit {
    std::size_t model;
    std::size_t first, last;
};

struct Finding {
    resultdetail::ResultDetailPtr result;
    std::int32_t checkType;
    const VKBlock* block;   // the block the record names, looked up on the walking thread
    const LeafCheck* leaf;  // the session's leaf, or null
};

struct UnitResult {
    std::vector<Finding> findings;
    std::vector<CheckFailure> errors;
};

/// Appends the top-level blocks [first, last) of the model and what lies
/// below them to `order`, depth-first in file order.
void appendPreOrder(const Model& model, std::size_t first, std::size_t last, std::vector<const VKBlock*>& order) {
    std::vector<const VKBlock*> stack;
    const auto& top = model.blocks();
    for (std::size_t i = last; i > first; --i) stack.push_back(top[i - 1].get());
    while (!stack.empty()) {
        const VKBlock* block = stack.back();
        stack.pop_back();
        order.push_back(block);
        const auto& children = block->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
}

/// The model's blocks in the order of the walk (depth-first, file order). A
/// model with many top-level blocks is walked in slices of them on `jobs`
/// threads, the slices joined in order.
std::vector<const VKBlock*> preOrder(const Model& model, unsigned jobs) {
    std::vector<const VKBlock*> order;
    order.reserve(model.blockCount());
    const std::size_t top = model.blocks().size();
    const std::size_t slices = std::min<std::size_t>(top / 16, std::size_t{jobs} * 4);
    if (jobs < 2 || slices < 2) {
        appendPreOrder(model, 0, top, order);
        return order;
    }
    std::vector<std::vector<const VKBlock*>> parts(slices);
    parallelFor(slices, jobs, [&](std::size_t i, unsigned) {
        appendPreOrder(model, top * i / slices, top * (i + 1) / slices, parts[i]);
    });
    for (const auto& part : parts) order.insert(order.end(), part.begin(), part.end());
    return order;
}

/// Each model's pre-order sequence cut into ranges of `target` blocks, so that
/// a model of any shape (one top-level subsystem holding everything, say)
/// spreads over the threads; a unit never spans two models.
std::vector<Unit> unitsOf(const std::vector<std::vector<const VKBlock*>>& orders, std::size_t target) {
    std::vector<Unit> units;
    for (std::size_t m = 0; m < orders.size(); ++m)
        for (std::size_t first = 0; first < orders[m].size(); first += target)
            units.push_back(Unit{m, first, std::min(orders[m].size(), first + target)});
    return units;
}

// Units of the walk per thread.
constexpr std::size_t kUnitsPerJob = 64;

// The diagnostics of this many violations make one task.
constexpr std::size_t kViolationsPerTask = 64;

}  // namespace

std::vector<WalkResult> CheckSession::walk(const std::vector<const Model*>& models, const WalkOptions& options) const {
    std::vector<WalkResult> results;
    results.reserve(models.size());

    std::size_t totalBlocks = 0;
    for (const Model* model : models) totalBlocks += model->blockCount();
    const unsigned jobs = options.jobs == 0 ? availableCores() : options.jobs;
    // Enough units that threads finishing early find more work and the last
    // ones end close together (a unit costs some milliseconds at most); large
    // enough to be cheap to hand out.
    const std::size_t target = std::max<std::size_t>(64, totalBlocks / (std::size_t{jobs} * kUnitsPerJob + 1));
    std::vector<std::vector<const VKBlock*>> orders;
    if (jobs > 1) {
        orders.resize(models.size());
        // A lone model gets every thread; several share them out.
        const unsigned perModel = std::max(1u, jobs / static_cast<unsigned>(std::max<std::size_t>(1, models.size())));
        parallelFor(models.size(), jobs, [&](std::size_t m, unsigned) { orders[m] = preOrder(*models[m], perModel); });
    }
    const std::vector<Unit> units = jobs > 1 ? unitsOf(orders, target) : std::vector<Unit>{};
    const unsigned threads = workersFor(units.size(), jobs);
    std::vector<LeafSet> sets = threads > 1 ? cloneLeaves(leaves_, threads) : std::vector<LeafSet>{};
    if (sets.empty()) {
        for (const Model* model : models) results.push_back(walkOne(*model, options.walked));
        return results;
    }

    // The walk: every unit into its own result.
    std::vector<UnitResult> unitResults(units.size());
    parallelFor(units.size(), threads, [&](std::size_t u, unsigned worker) {
        const Unit& unit = units[u];
        const LeafSet& set = sets[worker];
        UnitResult& out = unitResults[u];
        detail::Walker walker(set.leaves, out.errors, options.walked);
        walker.walkRange(*models[unit.model], orders[unit.model], unit.first, unit.last);
        const auto& entries = walker.entries();
        out.findings.reserve(entries.size());
        for (const auto& entry : entries) {
            const auto found = set.indexOf.find(entry.producer);
            out.findings.push_back(Finding{entry.result, entry.checkType,
                                           detail::blockOfRecord(*entry.result, *models[unit.model]),
                                           found == set.indexOf.end() ? nullptr : &leaves_[found->second]});
        }
    });

    // Merged in walk order; then each model's finishedTraversal, as after a one-thread walk of it.
    std::vector<std::size_t> findings(models.size(), 0);
    for (std::size_t u = 0; u < units.size(); ++u) findings[units[u].model] += unitResults[u].findings.size();
    for (std::size_t m = 0; m < models.size(); ++m) {
        WalkResult result;
        result.model = models[m];
        result.blocks = models[m]->blockCount();
        result.violations.reserve(findings[m]);
        results.push_back(std::move(result));
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        WalkResult& result = results[units[u].model];
        UnitResult& unit = unitResults[u];
        for (Finding& finding : unit.findings) {
            Violation violation;
            violation.result = std::move(finding.result);
            violation.checkType = finding.checkType;
            violation.block = finding.block;
            violation.leaf = finding.leaf;
            result.violations.push_back(std::move(violation));
        }
        result.errors.insert(result.errors.end(), std::make_move_iterator(unit.errors.begin()),
                             std::make_move_iterator(unit.errors.end()));
        unit = UnitResult{};
    }
    for (WalkResult& result : results) {
        detail::Walker finisher(leaves_, result.errors);
        finisher.finish();
    }

    // The diagnostics and help records, in tasks of consecutive violations of one model.
    struct DescribeTask {
        std::size_t model, first, last;
        std::vector<CheckFailure> errors;
    };
    std::vector<DescribeTask> tasks;
    for (std::size_t m = 0; m < results.size(); ++m) {
        const std::size_t count = results[m].violations.size();
        for (std::size_t first = 0; first < count; first += kViolationsPerTask)
            tasks.push_back(DescribeTask{m, first, std::min(count, first + kViolationsPerTask), {}});
    }
    parallelFor(tasks.size(), threads, [&](std::size_t t, unsigned worker) {
        DescribeTask& task = tasks[t];
        const LeafSet& set = sets[worker];
        auto& violations = results[task.model].violations;
        for (std::size_t v = task.first; v < task.last; ++v) {
            Violation& violation = violations[v];
            if (!violation.leaf) continue;
            const LeafCheck& own = set.leaves[static_cast<std::size_t>(violation.leaf - leaves_.data())];
            detail::describe(violation, *own.check, own.registered.get(), task.errors);
        }
    });
    for (DescribeTask& task : tasks) {
        auto& errors = results[task.model].errors;
        errors.insert(errors.end(), std::make_move_iterator(task.errors.begin()),
                      std::make_move_iterator(task.errors.end()));
    }
    return results;
}

}  // namespace kxhost
