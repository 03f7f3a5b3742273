#pragma once

// jc_0630: the data-port order and the default case of data-port blocks
// (kDataPortTypeCode).

#include <array>

#include "checks/common/BlockRuleCheck.hpp"
#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CompositeCheck.hpp"

namespace vkcheck_stelm {

/// Reports a single data input whose port order is not given by indices.
class JC_0630_A final : public Check<JC_0630_A, BlockRuleCheck> {
public:
    static constexpr char kKey[] = "jc_0630_a";
    JC_0630_A();

protected:
    bool breaksRule(const VKBlock& block) const override;
};

/// Reports an attribute code other than 3, 5 and 7.
class JC_0630_B final : public Check<JC_0630_B, BlockRuleCheck> {
public:
    static constexpr char kKey[] = "jc_0630_b";
    JC_0630_B();

protected:
    bool breaksRule(const VKBlock& block) const override;
};

/// Reports a port order given by indices without an additional data port
/// for the default case and no diagnostic for it.
class JC_0630_C final : public Check<JC_0630_C, BlockRuleCheck> {
public:
    static constexpr char kKey[] = "jc_0630_c";
    JC_0630_C();

protected:
    bool breaksRule(const VKBlock& block) const override;
};

class JC_0630 final : public CompositeCheck<JC_0630, edittimecheck::CheckBase> {
public:
    static constexpr char kCheckId[] = "morvane.orvik.jc_0630";
    static constexpr char kGuidelineId[] = "jc_0630";
    static constexpr char kHelpTitleId[] = "morvane.orvik.jc_0630";
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::TextParam, Query::Entry, Query::FullPath};
    static constexpr std::array<CompositeRule<>, 3> kRules{{
        {JC_0630_A::kKey, kSwitchByName, nullptr, makeSubCheck<JC_0630_A>},
        {JC_0630_B::kKey, kSwitchByName, nullptr, makeSubCheck<JC_0630_B>},
        {JC_0630_C::kKey, kSwitchByName, nullptr, makeSubCheck<JC_0630_C>},
    }};

    JC_0630();
};

}  // namespace vkcheck_stelm
