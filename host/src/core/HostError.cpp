/*
 * Builds the host's exception: a readable text plus a separate message ID for handlers.
 */
#include "kxhost/HostError.hpp"

namespace kxhost {

HostError::HostError(const std::string& message, std::string messageId)
    : std::runtime_error(message), messageId_(std::move(messageId)) {}

HostError::~HostError() = default;

}  // namespace kxhost
