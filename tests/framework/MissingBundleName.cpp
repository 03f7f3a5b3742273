// Must not compile: a bundle source that forgot US_BUNDLE_NAME.
#include "cppmicroservices/BundleInitialization.h"

CPPMICROSERVICES_INITIALIZE_BUNDLE
