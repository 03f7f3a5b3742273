#pragma once

// jc_0610: the operator text "Inputs" of operator blocks (kOperatorTypeCode).

#include <array>

#include "checks/common/BlockRuleCheck.hpp"
#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CompositeCheck.hpp"

namespace vkcheck_stelm {

/// Reports an "Inputs" text that begins with a division.
class JC_0610_A final : public Check<JC_0610_A, BlockRuleCheck> {
public:
    static constexpr char kKey[] = "jc_0610_a";
    JC_0610_A();

protected:
    bool breaksRule(const VKBlock& block) const override;
};

/// Reports an "Inputs" text that is a number other than 1 and 2, or a run of
/// three or more operators.
class JC_0610_B final : public Check<JC_0610_B, BlockRuleCheck> {
public:
    static constexpr char kKey[] = "jc_0610_b";
    JC_0610_B();

protected:
    bool breaksRule(const VKBlock& block) const override;
};

class JC_0610 final : public CompositeCheck<JC_0610, edittimecheck::CheckBase> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0610";
    static constexpr char kGuidelineId[] = "jc_0610";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0610";
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::TextParam, Query::FullPath};
    static constexpr std::array<CompositeRule<>, 2> kRules{{
        {JC_0610_A::kKey, kSwitchByName, nullptr, makeSubCheck<JC_0610_A>},
        {JC_0610_B::kKey, kSwitchByName, nullptr, makeSubCheck<JC_0610_B>},
    }};

    JC_0610();
};

}  // namespace vkcheck_stelm
