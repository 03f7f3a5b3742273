#pragma once

// The bundle-context hook every bundle library exports. Use
// CPPMICROSERVICES_INITIALIZE_BUNDLE once, at global scope, in one source file
// of the bundle; US_BUNDLE_NAME must be the bundle's symbolic name.

#include <atomic>

#include "cppmicroservices/GlobalConfig.h"

#ifndef US_BUNDLE_NAME
#  error "US_BUNDLE_NAME must be defined to the bundle's symbolic name (e.g. -DUS_BUNDLE_NAME=my_bundle)"
#endif

namespace cppmicroservices {
class BundleContextPrivate;
}

#define US_CONCAT_IMPL(a, b) a##b
#define US_CONCAT(a, b) US_CONCAT_IMPL(a, b)

/// The module-wide slot holding the bundle context the framework handed over.
#define US_CTX_INS(bundle_name) US_CONCAT(_us_bundle_context_instance_, bundle_name)
/// The exported setter the framework calls when it starts the bundle.
#define US_SET_CTX_FUNC(bundle_name) US_CONCAT(_us_set_bundle_context_instance_, bundle_name)

#define CPPMICROSERVICES_INITIALIZE_BUNDLE                                                          \
    std::atomic<cppmicroservices::BundleContextPrivate*> US_CTX_INS(US_BUNDLE_NAME){nullptr};      \
    extern "C" US_ABI_EXPORT void US_SET_CTX_FUNC(US_BUNDLE_NAME)(cppmicroservices::BundleContextPrivate * ctx) { \
        US_CTX_INS(US_BUNDLE_NAME).exchange(ctx);                                                   \
    }
