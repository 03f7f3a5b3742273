// The host's traversal of models with the registered checks.

#include <algorithm>
#include <unordered_map>

#include "Walk_p.hpp"
#include "kxhost/CheckSession.hpp"

namespace kxhost {

using detail::guarded;

// Turns each registration into leaves: the registered check itself if it has no sub-checks,
// otherwise its sub-checks. The settings are read before getChecks is called, and failures go to
// setupErrors_ without stopping the other registrations.
CheckSession::CheckSession(const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                           vkcheck::config::CONFIGTYPE type) {
    auto addLeaf = [this](std::shared_ptr<edittimecheck::CheckBase> check,
                          const std::shared_ptr<edittimecheck::CheckBase>& registered) {
        LeafCheck leaf{std::move(check), registered, {}};
        // Read through leaf.check because the parameter has been moved from. If this throws, the
        // leaf is not added, and the guard around the call records the failure.
        leaf.blocksOfInterest = leaf.check->getBlocksOfInterest();
        leaves_.push_back(std::move(leaf));
    };
    for (const auto& registration : registrations) {
        const std::shared_ptr<edittimecheck::CheckBase>& registered = registration.check;
        if (!registered) continue;
        std::vector<std::shared_ptr<edittimecheck::CheckBase>> subChecks;
        const bool prepared = guarded(setupErrors_, *registered, nullptr, [&] {
            registered->readCustomization(type);
            subChecks = registered->getChecks(type);
            if (subChecks.empty()) addLeaf(registered, registered);
        });
        // A check that failed gets no leaves from sub-checks, and one without sub-checks has
        // already been added above.
        if (!prepared || subChecks.empty()) continue;
        for (auto& subCheck : subChecks) {
            if (!subCheck) {
                setupErrors_.push_back(CheckFailure{registered->getCheckId(), registered->subCheckId, {},
                                                    "getChecks returned a null sub-check"});
                continue;
            }
            // Each sub-check has its own guard, so one that fails is left out while its siblings
            // stay.
            guarded(setupErrors_, *subCheck, nullptr, [&] {
                subCheck->readCustomization(type);
                addLeaf(subCheck, registered);
            });
        }
    }
}

// Erasing shifts the remaining leaves, so LeafCheck pointers from earlier results must not be used
// afterwards.
void CheckSession::retainLeaves(const std::function<bool(const LeafCheck&)>& keep) {
    leaves_.erase(std::remove_if(leaves_.begin(), leaves_.end(), [&](const LeafCheck& leaf) { return !keep(leaf); }),
                  leaves_.end());
}

WalkResult CheckSession::walk(const Model& model) const { return walkOne(model, nullptr); }

// Walks the whole model first, then turns the collected entries into violations. The result refers
// to the model and to this session's leaves by pointer, so both must outlive it.
WalkResult CheckSession::walkOne(const Model& model, std::atomic<std::size_t>* walked) const {
    WalkResult result;
    result.model = &model;
    result.blocks = model.blockCount();
    detail::Walker walker(leaves_, result.errors, walked);
    walker.walk(model, 0, model.blocks().size());
    // Comes before the entries are read, so that they are taken only once the walker is done.
    walker.finish();

    std::unordered_map<const edittimecheck::CheckBase*, const LeafCheck*> leafOf;
    // If the same check object serves two leaves, emplace keeps the first one.
    for (const LeafCheck& leaf : leaves_) leafOf.emplace(leaf.check.get(), &leaf);

    const auto& entries = walker.entries();
    result.violations.reserve(entries.size());
    for (const auto& entry : entries) {
        Violation violation;
        violation.result = entry.result;
        violation.checkType = entry.checkType;
        violation.block = detail::blockOfRecord(*entry.result, model);
        const auto found = leafOf.find(entry.producer);
        // An entry whose producer is not among the leaves is still reported, but has no leaf and
        // so is not described.
        violation.leaf = found == leafOf.end() ? nullptr : found->second;
        // Failures while describing join those of the walk in result.errors, and the violation is
        // kept.
        if (const LeafCheck* leaf = violation.leaf) detail::describe(violation, *leaf->check, leaf->registered.get(), result.errors);
        result.violations.push_back(std::move(violation));
    }
    return result;
}

}  // namespace kxhost
