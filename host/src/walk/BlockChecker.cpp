// One block at a time, with the walk's rules (CheckSession.cpp) for what a
// leaf is handed and how failures and violations are recorded.

#include "kxhost/BlockChecker.hpp"

#include <algorithm>

#include "Walk_p.hpp"

namespace kxhost {

namespace {

// Runs one call into a check and turns whatever it throws into an error entry with the leaf's
// index, so a failing check cannot end the loop over the others. False tells the caller that the
// operation did not complete.
template <class Operation>
bool guarded(BlockFindings& out, std::size_t leaf, const edittimecheck::CheckBase& check, const std::string& block,
             Operation&& operation) {
    try {
        operation();
        return true;
    } catch (...) {
        out.errors.push_back({leaf, CheckFailure{check.getCheckId(), check.subCheckId, block, detail::currentMessage()}});
        return false;
    }
}

}  // namespace

// The service and the checker share one collection: what a check reports through service_ is read
// back from collection_.
BlockChecker::BlockChecker(const CheckSession& session)
    : session_(session),
      collection_(std::make_shared<edittimecheck::ResultCollection>()),
      service_(std::make_shared<edittimecheck::CheckService>(collection_)) {
    for (std::size_t i = 0; i < session.leaves().size(); ++i) all_.push_back(i);
}

// Appends to out and leaves its earlier content alone. The ancestor list and the collection are
// members reused by each call, so one checker must not run on two threads at once. The indexes in
// leaves are used unchecked and must be within the session's list.
void BlockChecker::check(const VKBlock& block, const std::vector<std::size_t>& leaves, BlockFindings& out) {
    const auto& all = session_.leaves();
    ancestors_.clear();
    for (const VKBlock* above = block.parent(); above; above = above->parent()) ancestors_.push_back(above);
    // Collected from the parent upwards, then turned round so that the outermost block is asked
    // first, as in a descent from the top.
    std::reverse(ancestors_.begin(), ancestors_.end());
    const std::int32_t typeCode = block.getBlockType().typeCode;
    const bool hasChildren = !block.children().empty();
    const std::string& path = block.fullPath();

    const std::size_t firstViolation = out.violations.size();
    for (const std::size_t index : leaves) {
        const LeafCheck& leaf = all[index];
        const auto& codes = leaf.blocksOfInterest;
        // An empty list of types means that the leaf wants every block.
        if (!codes.empty() && std::find(codes.begin(), codes.end(), typeCode) == codes.end()) continue;
        edittimecheck::CheckBase& check = *leaf.check;
        // The walk hands a leaf no block below one whose blockExamine said no.
        bool handed = true;
        for (const VKBlock* above : ancestors_) {
            try {
                handed = check.blockExamine(above);
            } catch (...) {
                handed = true;  // the walk records that failure at the ancestor and goes on
            }
            if (!handed) break;
        }
        if (!handed) continue;

        // Emptied for each leaf, so that the entries read below can be filed under this leaf's
        // index.
        collection_->clear();
        collection_->setProducer(&check);
        // A failure here is recorded but does not keep the leaf from being asked about the
        // children below.
        guarded(out, index, check, path, [&] { check.checkBlock(service_, &block); });
        if (hasChildren) {
            bool examined = false;
            guarded(out, index, check, path, [&] { examined = check.blockExamine(&block); });
            collection_->setProducer(nullptr);
            // Called only if blockExamine returned true; after a false or an exception, examined
            // is still false.
            if (examined) guarded(out, index, check, path, [&] { check.blockFinishedVisitingChildren(&block); });
        }
        collection_->setProducer(nullptr);
        for (const auto& entry : collection_->entries()) {
            Violation violation;
            violation.result = entry.result;
            violation.checkType = entry.checkType;
            const VKBlock* named = blockByHandle(entry.result->handle());
            // A handle that finds no block, or one in another model, leaves the violation without
            // a block.
            violation.block = named && modelOf(*named) == modelOf(block) ? named : nullptr;
            // Points into the session's leaf list, so it holds only while that list is unchanged.
            violation.leaf = entry.producer == &check ? &leaf : nullptr;
            out.violations.push_back({index, std::move(violation)});
        }
    }
    collection_->clear();

    // Starts at the first violation this call added: if out came in with three and two were added,
    // only indexes 3 and 4 are described. The guarded calls append to out.errors alone, so the
    // reference into out.violations stays valid.
    for (std::size_t i = firstViolation; i < out.violations.size(); ++i) {
        Violation& violation = out.violations[i].violation;
        const std::size_t index = out.violations[i].leaf;
        const LeafCheck* leaf = violation.leaf;
        if (!leaf) continue;
        const std::string where = violation.block ? violation.block->fullPath() : std::string();
        edittimecheck::CheckBase& check = *leaf->check;
        guarded(out, index, check, where, [&] { violation.diagnosticJSON = check.getDiagnosticJSON(violation.result); });
        // Guarded apart from the diagnostic, so a failure there does not cost the violation its
        // help.
        guarded(out, index, check, where, [&] { violation.help = check.getHelp(violation.result); });
        // A sub-check without help, or whose getHelp failed, falls back on the check that was
        // registered for it. The last test avoids asking the same object twice.
        if (!violation.help && leaf->registered && leaf->registered != leaf->check) {
            edittimecheck::CheckBase& parent = *leaf->registered;
            guarded(out, index, parent, where, [&] { violation.help = parent.getHelp(violation.result); });
        }
    }
}

}  // namespace kxhost
