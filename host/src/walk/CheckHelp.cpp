/*
 * Stores the two ID strings given at construction, taking them over by move.
 */
#include "edittimecheck/CheckHelp.hpp"

namespace edittimecheck {
CheckHelp::CheckHelp(std::string scopeId, std::string titleId)
    : scopeId_(std::move(scopeId)), titleId_(std::move(titleId)) {}
CheckHelp::~CheckHelp() = default;
}  // namespace edittimecheck
