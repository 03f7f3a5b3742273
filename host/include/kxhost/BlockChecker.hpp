#pragma once

// Checks one block at a time with the leaves of a session, as the walk would
// hand it to them: what an edit-time host needs to check a block again after
// an edit without walking the model.

#include <cstddef>
#include <memory>
#include <vector>

#include "edittimecheck/CheckService.hpp"
#include "hostapi/Export.hpp"
#include "kxhost/CheckSession.hpp"

namespace kxhost {

/// What the leaves found on one block, each entry with the index of its leaf
/// in CheckSession::leaves().
struct BlockFindings {
    struct Found {
        std::size_t leaf;
        Violation violation;
    };
    struct Failed {
        std::size_t leaf;
        CheckFailure failure;
    };
    std::vector<Found> violations;  // in the walk's order: by leaf, then as added
    std::vector<Failed> errors;
    void clear() {
        violations.clear();
        errors.clear();
    }
};

class KXHOST_API BlockChecker {
public:
    /// The session must outlive the checker.
    explicit BlockChecker(const CheckSession& session);

    /// Hands the block to each of `leaves` (ascending indices) that wants its
    /// type code and that no ancestor's blockExamine kept from it, exactly as
    /// the walk does: checkBlock, then for a block with children blockExamine
    /// and, when it agrees, blockFinishedVisitingChildren. Then the
    /// diagnostic and help record of every violation. An exception out of a
    /// check becomes an error entry. Appends to `out`.
    void check(const VKBlock& block, const std::vector<std::size_t>& leaves, BlockFindings& out);

    /// Every leaf.
    const std::vector<std::size_t>& allLeaves() const noexcept { return all_; }

private:
    const CheckSession& session_;
    std::vector<std::size_t> all_;
    std::shared_ptr<edittimecheck::ResultCollection> collection_;
    std::shared_ptr<edittimecheck::CheckService> service_;
    std::vector<const VKBlock*> ancestors_;
};

}  // namespace kxhost
