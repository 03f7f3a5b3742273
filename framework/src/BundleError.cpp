/*
 * Builds the message "bundle FILE: PROBLEM" and also keeps the file name apart from it.
 */
#include "kxframework/BundleError.hpp"

namespace kxframework {

BundleError::BundleError(const std::string& bundleFile, const std::string& problem)
    : std::runtime_error("bundle " + bundleFile + ": " + problem), bundleFile_(bundleFile) {}

BundleError::~BundleError() = default;

}  // namespace kxframework
