// The host's traversal of models with the registered checks.

#include <algorithm>
#include <exception>
#include <limits>
#include <unordered_map>

#include "edittimecheck/CheckService.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost {

namespace {

/// The message of the exception being handled.
std::string currentMessage() {
    // Rethrows the exception in flight to sort it by type. Call it only from within a handler:
    // with no active exception, throw ends the program.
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
    // Catching everything keeps one failing check from stopping the others; a caller that must
    // know, such as the session's constructor, reads the answer.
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

// No depth is greater than this, so the test skipBelow_[i] < depth fails for a leaf that is not
// skipping.
constexpr std::size_t kNotSkipping = std::numeric_limits<std::size_t>::max();

/// One walk: the state that lives as long as the walk.
class Walker {
public:
    // Keeps references to both arguments, so they must outlive the walker, and the number of
    // leaves must not change during the walk.
    Walker(const std::vector<LeafCheck>& leaves, WalkResult& result)
        : leaves_(leaves), result_(result), skipBelow_(leaves.size(), kNotSkipping) {}

    // Goes depth first from the top blocks. Each leaf then gets finishedTraversal, even if no
    // block was of interest to it.
    void walk(const Model& model) {
        for (const auto& block : model.blocks()) visit(*block, 0);
        for (const LeafCheck& leaf : leaves_)
            guarded(result_.errors, *leaf.check, nullptr, [&] { leaf.check->finishedTraversal(); });
    }

    const std::shared_ptr<edittimecheck::CheckService>& service() const { return service_; }

private:
    bool interested(const LeafCheck& leaf, std::int32_t typeCode) const {
        const auto& codes = leaf.blocksOfInterest;
        return codes.empty() || std::find(codes.begin(), codes.end(), typeCode) != codes.end();
    }

    void visit(const VKBlock& block, std::size_t depth) {
        const std::int32_t typeCode = block.getBlockType().typeCode;
        const bool hasChildren = !block.children().empty();
        edittimecheck::ResultCollection& violations = *violations_;
        const std::size_t n = leaves_.size();
        // Room for one mark per leaf at this depth. With n = 3, depth 2 needs 9 slots, and leaf 1
        // uses slot 2 * 3 + 1 = 7. Address the marks by index only, since visiting a child may
        // grow the vector and move them.
        if (hasChildren && examined_.size() < (depth + 1) * n) examined_.resize((depth + 1) * n);
        for (std::size_t i = 0; i < n; ++i) {
            // Blocks at the same depth reuse these slots. The clearing has to come before the
            // continue lines, or a skipped leaf would inherit a sibling's mark and be told that a
            // block it never examined is finished.
            if (hasChildren) examined_[depth * n + i] = 0;
            // A leaf that refused the children of a block at depth 1 has 1 here, so it is passed
            // over at depth 2 and below.
            if (skipBelow_[i] < depth) continue;  // an ancestor said not to hand it the children
            const LeafCheck& leaf = leaves_[i];
            // Passes over this block alone: skipBelow_ is untouched, so the leaf is still offered
            // the children.
            if (!interested(leaf, typeCode)) continue;
            edittimecheck::CheckBase& check = *leaf.check;
            // Has to precede checkBlock, because the collection tags each record with the producer
            // current at that moment.
            violations.setProducer(&check);
            guarded(result_.errors, check, &block, [&] { check.checkBlock(service_, &block); });
            if (!hasChildren) continue;
            // Asked even if checkBlock threw. If blockExamine itself throws, neither mark is set:
            // the leaf still gets the children but no finishing call for this block.
            guarded(result_.errors, check, &block, [&] {
                if (check.blockExamine(&block)) examined_[depth * n + i] = 1;
                else skipBelow_[i] = depth;
            });
        }
        // Cleared so that later records are not credited to the last leaf of the loop.
        violations.setProducer(nullptr);
        if (!hasChildren) return;

        // The children; then tell the checks that examined this block that they are done.
        for (const auto& child : block.children()) visit(*child, depth + 1);
        for (std::size_t i = 0; i < n; ++i) {
            // Ends only the skip that this block began; one begun by an ancestor holds a smaller
            // depth and stays.
            if (skipBelow_[i] == depth) skipBelow_[i] = kNotSkipping;
            if (!examined_[depth * n + i]) continue;
            edittimecheck::CheckBase& check = *leaves_[i].check;
            guarded(result_.errors, check, &block, [&] { check.blockFinishedVisitingChildren(&block); });
        }
    }

    const std::vector<LeafCheck>& leaves_;
    WalkResult& result_;
    // Must stay declared before service_, whose initializer uses it; members are initialized in
    // declaration order.
    std::shared_ptr<edittimecheck::ResultCollection> violations_ = std::make_shared<edittimecheck::ResultCollection>();
    std::shared_ptr<edittimecheck::CheckService> service_ = std::make_shared<edittimecheck::CheckService>(violations_);
    std::vector<std::size_t> skipBelow_;  // per leaf: the depth of the block whose children it does not want
    // Per depth and leaf: the leaf was given the block at that depth and wants its children.
    std::vector<char> examined_;
};

}  // namespace

CheckSession::CheckSession(const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                           vkcheck::config::CONFIGTYPE type) {
    auto addLeaf = [this](std::shared_ptr<edittimecheck::CheckBase> check,
                          const std::shared_ptr<edittimecheck::CheckBase>& registered) {
        LeafCheck leaf{std::move(check), registered, {}};
        // Read once here, after readCustomization, and reused for each walk. If it throws, the
        // leaf is not added and the enclosing guarded call records the failure.
        leaf.blocksOfInterest = leaf.check->getBlocksOfInterest();
        leaves_.push_back(std::move(leaf));
    };
    for (const auto& registration : registrations) {
        const std::shared_ptr<edittimecheck::CheckBase>& registered = registration.check;
        if (!registered) continue;
        std::vector<std::shared_ptr<edittimecheck::CheckBase>> subChecks;
        // Customization comes first, as it may decide which sub-checks exist. A check without
        // sub-checks becomes a leaf itself, inside the same guarded call.
        const bool prepared = guarded(setupErrors_, *registered, nullptr, [&] {
            registered->readCustomization(type);
            subChecks = registered->getChecks(type);
            if (subChecks.empty()) addLeaf(registered, registered);
        });
        if (!prepared || subChecks.empty()) continue;
        for (auto& subCheck : subChecks) {
            if (!subCheck) {
                setupErrors_.push_back(CheckFailure{registered->getCheckId(), registered->subCheckId, {},
                                                    "getChecks returned a null sub-check"});
                continue;
            }
            // Guarded one by one, so a sub-check that fails to set up is left out while its
            // siblings still join.
            guarded(setupErrors_, *subCheck, nullptr, [&] {
                subCheck->readCustomization(type);
                addLeaf(subCheck, registered);
            });
        }
    }
}

// The remaining leaves keep their order. Violations from earlier walks point into leaves_, so
// their leaf pointers must not be used after this call.
void CheckSession::retainLeaves(const std::function<bool(const LeafCheck&)>& keep) {
    leaves_.erase(std::remove_if(leaves_.begin(), leaves_.end(), [&](const LeafCheck& leaf) { return !keep(leaf); }),
                  leaves_.end());
}

// Although const, this runs shared check objects, which may carry state from one walk to the next.
// The result points to the model and to this session's leaves, so both must outlive it.
WalkResult CheckSession::walk(const Model& model) const {
    WalkResult result;
    result.model = &model;
    result.blocks = model.blockCount();
    Walker walker(leaves_, result);
    walker.walk(model);

    std::unordered_map<const edittimecheck::CheckBase*, const LeafCheck*> leafOf;
    // Keyed by address; if the same check object occurs twice, emplace keeps the first leaf.
    for (const LeafCheck& leaf : leaves_) leafOf.emplace(leaf.check.get(), &leaf);

    const auto& entries = walker.service()->getViolationDB()->entries();
    result.violations.reserve(entries.size());
    for (const auto& entry : entries) {
        Violation violation;
        violation.result = entry.result;
        violation.checkType = entry.checkType;
        const VKBlock* block = blockByHandle(entry.result->handle());
        // The lookup takes only a handle, so a block that belongs to another model is dropped and
        // the violation is kept without a block.
        violation.block = block && &block->model() == &model ? block : nullptr;
        const auto found = leafOf.find(entry.producer);
        // A record with no known producer is still reported, but without a leaf, and so without
        // diagnostic or help.
        violation.leaf = found == leafOf.end() ? nullptr : found->second;
        if (const LeafCheck* leaf = violation.leaf) {
            const VKBlock* where = violation.block;
            edittimecheck::CheckBase& check = *leaf->check;
            // Separate from the help call below, so a failing diagnostic does not cost the record
            // its help.
            guarded(result.errors, check, where,
                    [&] { violation.diagnosticJSON = check.getDiagnosticJSON(entry.result); });
            guarded(result.errors, check, where, [&] { violation.help = check.getHelp(entry.result); });
            // Falls back to the registered check when a sub-check gave no help or threw; a leaf
            // that is its own registered check is not asked twice.
            if (!violation.help && leaf->registered && leaf->registered != leaf->check) {
                edittimecheck::CheckBase& parent = *leaf->registered;
                guarded(result.errors, parent, where, [&] { violation.help = parent.getHelp(entry.result); });
            }
        }
        result.violations.push_back(std::move(violation));
    }
    return result;
}

}  // namespace kxhost
