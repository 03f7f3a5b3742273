#pragma once

// The host's traversal: prepares the registered checks for a configuration
// type and walks models with them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "hostapi/Export.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

/// A check that the walk drives: a registered check without sub-checks, or
/// one sub-check of a composite.
struct LeafCheck {
    std::shared_ptr<edittimecheck::CheckBase> check;
    std::shared_ptr<edittimecheck::CheckBase> registered;  // the top-level check it belongs to
    std::vector<std::int32_t> blocksOfInterest;            // read once at setup; empty: every block
};

/// A violation with what the check that made it says about it.
struct Violation {
    resultdetail::ResultDetailPtr result;
    std::int32_t checkType = 0;
    const VKBlock* block = nullptr;        // null when the handle names no block of the model
    const LeafCheck* leaf = nullptr;
    std::u16string diagnosticJSON;
    edittimecheck::CheckHelpPtr help;     // the producer's, else its registered parent's
};

/// A check operation that threw; the walk went on without it.
struct CheckFailure {
    std::string checkId;
    std::string subCheckId;
    std::string block;  // full path; empty when not about a block
    std::string message;
};

struct WalkResult {
    const Model* model = nullptr;
    std::size_t blocks = 0;
    std::vector<Violation> violations;  // in walk order
    std::vector<CheckFailure> errors;
};

/// How a walk of several models is spread over threads.
struct WalkOptions {
    unsigned jobs = 1;  // threads; 0: the cores available to the process
    /// Counts the blocks walked so far, for a progress display; may be null.
    std::atomic<std::size_t>* walked = nullptr;
};

class KXHOST_API CheckSession {
public:
    /// readCustomization(type) on every registered check, getChecks(type) on
    /// each (an empty answer makes the check its own leaf), then
    /// readCustomization(type) on every sub-check. A throwing check is kept
    /// out of the walk and reported in setupErrors().
    CheckSession(const std::vector<edittimecheck::CheckManager::Registration>& registrations,
                 vkcheck::config::CONFIGTYPE type);

    const std::vector<LeafCheck>& leaves() const noexcept { return leaves_; }
    const std::vector<CheckFailure>& setupErrors() const noexcept { return setupErrors_; }

    /// Drops the leaves for which `keep` answers false: a run that selects
    /// rules drives fewer leaves without touching the configuration.
    void retainLeaves(const std::function<bool(const LeafCheck&)>& keep);

    /// Depth-first in file order; for each block every leaf in order. An
    /// exception out of a check for one block becomes an error entry.
    WalkResult walk(const Model& model) const;

    /// Every model, as walk(model) does one after the other, with the same
    /// results whatever the number of threads. With more than one thread,
    /// top-level blocks of all models are shared out among them; each thread
    /// drives its own clones of the leaves (and of their registered checks)
    /// and collects into its own collection, and the findings and errors are
    /// merged in walk order. The diagnostics and help records are then asked
    /// in parallel of the same clones. finishedTraversal is called once per
    /// model on the session's own leaves. A leaf that cannot be cloned makes
    /// the walk run on one thread. Models, configuration and catalogs must
    /// not change meanwhile.
    std::vector<WalkResult> walk(const std::vector<const Model*>& models, const WalkOptions& options) const;

private:
    WalkResult walkOne(const Model& model, std::atomic<std::size_t>* walked) const;

    std::vector<LeafCheck> leaves_;
    std::vector<CheckFailure> setupErrors_;
};

}  // namespace kxhost
