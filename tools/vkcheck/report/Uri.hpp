#pragma once

// Paths written into URIs: the rule docs' helpUri and the SARIF artifact locations.

#include <string>

namespace vkcheck {

/// `path` with every byte that may not stand in a URI path as it is percent-encoded.
std::string uriPath(const std::string& path);

}  // namespace vkcheck
