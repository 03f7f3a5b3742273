#pragma once

// Catalog texts and diagnostics as the checks use them.

#include <string>

#include "i18n/MessageCatalog.hpp"

namespace vkcheck_stelm {

inline constexpr char kOrvikCatalog[] = "Pravix:orvik";
inline constexpr char kStyleguideCatalog[] = "Pravix:styleguide";

/// The message's text with its arguments filled in, cut at its first NUL
/// character.
std::u16string catalogText(const std::string& messageId, const resource_core::MessageArguments& arguments = {});

/// JSON of the diagnostic of `mainId`, with the diagnostic of `causeId` (and
/// its arguments) attached to the main one's last item when both have items.
std::u16string diagnosticJSONWithCause(const std::string& mainId, const std::string& causeId,
                                       const resource_core::MessageArguments& causeArguments = {});

/// JSON of the diagnostic of one message.
std::u16string diagnosticJSON(const std::string& messageId, const resource_core::MessageArguments& arguments);

}  // namespace vkcheck_stelm
