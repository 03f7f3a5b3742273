/*
 * Passes the host's on-demand trigger on to registerChecks and keeps no state.
 */
#include "plugin/vkcheck_edittime_orvik_impl.hpp"

#include "plugin/RegisterChecks.hpp"

vkcheck_edittime_orvik_impl::~vkcheck_edittime_orvik_impl() = default;

void vkcheck_edittime_orvik_impl::runOnDemand() { registerChecks(); }
