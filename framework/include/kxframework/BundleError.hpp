#pragma once

#include <stdexcept>
#include <string>

#include "kxframework/Export.hpp"

namespace kxframework {

/// Every failure to read, load or start a bundle. The message names the
/// bundle file: "bundle FILE: what went wrong".
class KXFRAMEWORK_API BundleError : public std::runtime_error {
public:
    BundleError(const std::string& bundleFile, const std::string& problem);
    ~BundleError() override;

    const std::string& bundleFile() const noexcept { return bundleFile_; }

private:
    std::string bundleFile_;
};

}  // namespace kxframework
