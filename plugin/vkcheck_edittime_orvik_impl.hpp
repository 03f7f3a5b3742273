#pragma once

#include "DA/OnDemandService.hpp"

/// The bundle's one component: the host triggers it to register the checks.
class vkcheck_edittime_orvik_impl : public DA::OnDemandService {
public:
    ~vkcheck_edittime_orvik_impl() override;
    /// Registers the checks; every call registers them anew.
    void runOnDemand() override;
};
