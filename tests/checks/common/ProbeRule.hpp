#pragma once

// A probe of the shared check machinery: a rule on the common frame that
// keeps every record it prepares.

#include <cstdint>
#include <string>
#include <vector>

#include "checks/common/BlockRuleCheck.hpp"
#include "checks/common/CheckIdentity.hpp"

namespace kxtest {

inline constexpr std::int32_t kProbeType = 42;

/// A rule on the common frame whose finding is fixed at construction.
class ProbeRule final : public vkcheck_stelm::Check<ProbeRule, vkcheck_stelm::BlockRuleCheck> {
public:
    ProbeRule(const std::string& checkId, const char* key, bool breaks)
        : Check(Identity{checkId.c_str(), key, kProbeType, HostFlags::First}), breaks_(breaks) {}

    resultdetail::ResultDetailPtr createViolationResult(const VKBlock* block, const std::string& checkId) override {
        prepared.push_back(VkCheckBaseMixin::createViolationResult(block, checkId));
        return prepared.back();
    }

    std::vector<resultdetail::ResultDetailPtr> prepared;

protected:
    bool breaksRule(const VKBlock&) const override { return breaks_; }

private:
    bool breaks_;
};

}  // namespace kxtest
