#pragma once

#include <stdexcept>
#include <string>

#include "hostapi/Export.hpp"

namespace kxhost {

/// Every failure of a host service is one of these. The message is meant for
/// people: it names the file and the place where a loader found bad input.
class KXHOST_API HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, std::string messageId = "kxhost:error:general");
    ~HostError() override;

    /// Catalog-style identifier of the failure, for diagnostics built from it.
    const std::string& messageId() const noexcept { return messageId_; }

private:
    std::string messageId_;
};

}  // namespace kxhost
