// The bundle's exported entry points: the component factory and its delete
// function, the bundle-context hook, and the version and build date.

#include <new>
#include <tuple>

#include "DA/OnDemandService.hpp"
#include "cppmicroservices/BundleInitialization.h"
#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/servicecomponent/detail/ComponentInstanceImpl.hpp"
#include "plugin/BuildDate.h"
#include "plugin/vkcheck_edittime_orvik_impl.hpp"

using cppmicroservices::service::component::detail::ComponentInstance;
using cppmicroservices::service::component::detail::ComponentInstanceImpl;

CPPMICROSERVICES_INITIALIZE_BUNDLE

extern "C" US_ABI_EXPORT ComponentInstance* NewInstance_vkcheck_edittime_orvik_impl() {
    // A failed allocation gives null instead of throwing std::bad_alloc through the C interface.
    return new (std::nothrow) ComponentInstanceImpl<vkcheck_edittime_orvik_impl, std::tuple<DA::OnDemandService>>();
}

// Frees the instance inside the bundle that allocated it, so new and delete come from the same
// runtime; null is harmless.
extern "C" US_ABI_EXPORT void DeleteInstance_vkcheck_edittime_orvik_impl(ComponentInstance* componentInstance) {
    delete componentInstance;
}

// Written without braces, extern "C" also counts as extern, so this const pointer keeps external
// linkage and can be exported; inside a braced block it would be internal.
extern "C" US_ABI_EXPORT const char* const libkxvkcheck_edittime_orvik_version = KX_PLUGIN_VERSION;
extern "C" US_ABI_EXPORT const char* const libkxvkcheck_edittime_orvik_build_date = KX_PLUGIN_BUILD_DATE;
