/*
 * Defines the destructor once, out of line, for the whole program.
 */
#include "DA/OnDemandService.hpp"

namespace DA {
OnDemandService::~OnDemandService() = default;
}  // namespace DA
