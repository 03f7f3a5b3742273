#pragma once

// The frame shared by the sub-checks that judge one block type by its
// parameters (the jc_0610 and jc_0630 rules): the record is prepared for
// every block, marked with the rule's key, and added at most once on a
// finding of the rule's own test.

#include <cstdint>
#include <memory>
#include <string>

#include "checks/common/CheckWithMessages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

class BlockRuleCheck : public CheckWithMessages {
public:
    /// Which of the host's two flags on the check base (CheckBase::firstHostFlag
    /// and secondHostFlag) a rule sets: firstHostFlag is always written,
    /// secondHostFlag only ever raised.
    enum class HostFlags {
        First,           // firstHostFlag true; secondHostFlag as the base has it
        Second,          // firstHostFlag false, secondHostFlag true
        FirstAndSecond,  // both true
    };

    struct Identity {
        const char* checkId;    // the parent's
        const char* key;        // the rule's key: short ID and sub-check ID
        std::int32_t typeCode;  // the only block type the rule examines
        HostFlags hostFlags;
    };

    /// Answers false when it added a violation, true otherwise.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) final;
    /// A rule has no settings of its own: only the scope settings are re-read.
    void readCustomization(vkcheck::config::CONFIGTYPE type) override { setScopeSettings(type); }

protected:
    explicit BlockRuleCheck(const Identity& identity);
    BlockRuleCheck(const BlockRuleCheck&) = default;

    /// The rule's test on a block of the rule's type inside the scope.
    virtual bool breaksRule(const VKBlock& block) const = 0;

private:
    std::int32_t typeCode_;
};

}  // namespace vkcheck_stelm
