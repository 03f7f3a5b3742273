#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "checks/common/CheckWithMessages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// The frame of the naming rules (character patterns and keywords): a variant
/// chooses the blocks and the names to judge, the rule judges each name, and
/// a block is reported once however many of its names break the rule.
class NamingRuleCheck : public CheckWithMessages {
public:
    /// Re-applies the scope settings; a rule has no other setting.
    void readCustomization(vkcheck::config::CONFIGTYPE type) override;

    /// Whether the block takes part in the rule.
    virtual bool shouldCheckBlock(const VKBlock* block) const = 0;
    /// The names of the block to judge, in order, as UTF-8.
    virtual std::vector<std::string> getNamesToCheck(const VKBlock* block) const = 0;

    /// The rule's key, e.g. "jc_0201_a".
    const std::string& ruleId() const noexcept { return ruleId_; }

protected:
    /// `checkId` is the guideline's; `ruleId` becomes the sub-check ID and the
    /// message stem in the guideline catalog.
    NamingRuleCheck(std::string checkId, std::string ruleId);
    NamingRuleCheck(const NamingRuleCheck&) = default;

    /// Prepares the block's record and adds it once when `breaksRule` holds
    /// for any of the block's names. Every name is judged, each up to its
    /// first NUL character.
    template <class BreaksRule>
    void reportBrokenNames(const edittimecheck::CheckService& service, const VKBlock* block, BreaksRule breaksRule);

private:
    std::string ruleId_;
};

template <class BreaksRule>
void NamingRuleCheck::reportBrokenNames(const edittimecheck::CheckService& service, const VKBlock* block,
                                        BreaksRule breaksRule) {
    const auto [violations, record, inScope] = openBlock(service, block, RecordMark::SubCheck);
    if (!inScope || !shouldCheckBlock(block)) return;

    bool broken = false;
    for (const std::string& name : getNamesToCheck(block)) {
        if (breaksRule(std::string_view(name.c_str()))) broken = true;
    }
    if (broken) violations->addToResultCollection(record, 0);
}

}  // namespace vkcheck_stelm
