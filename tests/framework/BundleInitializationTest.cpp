// Expands the bundle initialization macro for the name defined here and checks that the generated
// setter fills and clears the generated context slot.
#define US_BUNDLE_NAME kxtest_inline_bundle
#include "cppmicroservices/BundleInitialization.h"

#include <gtest/gtest.h>

CPPMICROSERVICES_INITIALIZE_BUNDLE

namespace {

TEST(BundleInitialization, SetterStoresTheContextInTheBundleSlot) {
    // The address is made up and only compared, so nothing may dereference it.
    auto* context = reinterpret_cast<cppmicroservices::BundleContextPrivate*>(0x1234);
    EXPECT_EQ(_us_bundle_context_instance_kxtest_inline_bundle.load(), nullptr);
    _us_set_bundle_context_instance_kxtest_inline_bundle(context);
    EXPECT_EQ(_us_bundle_context_instance_kxtest_inline_bundle.load(), context);
    _us_set_bundle_context_instance_kxtest_inline_bundle(nullptr);
    EXPECT_EQ(US_CTX_INS(US_BUNDLE_NAME).load(), nullptr);
}

}  // namespace
