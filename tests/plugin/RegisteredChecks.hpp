#pragma once

// The checks of the plug-in's registration table, made as the plug-in makes
// them: what the tests hold the plug-in's registrations and shipped data to.

#include <memory>
#include <string>
#include <vector>

#include "edittimecheck/CheckBase.hpp"
#include "plugin/RegistrationTable.hpp"

namespace kxtest {

/// One new check per row of the registration table, in table order.
inline std::vector<std::unique_ptr<edittimecheck::CheckBase>> registeredChecks() {
    std::vector<std::unique_ptr<edittimecheck::CheckBase>> checks;
    for (std::size_t row = 0; row < kRegistrationTableSize; ++row) checks.emplace_back(kRegistrationTable[row].make());
    return checks;
}

/// The check IDs of the registration table, in table order.
inline std::vector<std::string> registeredCheckIds() {
    std::vector<std::string> ids;
    for (const auto& check : registeredChecks()) ids.push_back(check->getCheckId());
    return ids;
}

}  // namespace kxtest
