#pragma once

#include <cstddef>

#include "checks/common/CheckRules.hpp"
#include "edittimecheck/CheckBase.hpp"

/// Makes one check on the heap with its default constructor; the caller owns it.
using CheckFactory = edittimecheck::CheckBase* (*)();

/// One registered check: how to make it and what it states about itself
/// (its result IDs, catalog keys and reads, from the class alone).
struct RegistrationRow {
    CheckFactory make;
    vkcheck_stelm::CheckRules (*rules)();
};

/// The checks the plug-in registers, in registration order.
extern const RegistrationRow kRegistrationTable[];
extern const std::size_t kRegistrationTableSize;
