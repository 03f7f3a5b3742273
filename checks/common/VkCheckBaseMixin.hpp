#pragma once

#include <cstdint>
#include <string>

#include "i18n/MessageCatalog.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "vkobject/VKBlock.hpp"

namespace vkcheck_stelm {

/// The host check status of every violation the plug-in reports.
inline constexpr std::int32_t kViolationStatus = 4;

/// Turns a finding into a violation record and a violation into diagnostic
/// JSON. Every text comes from the catalog by the message ID
/// `messageCatalogId` ":" `checkShortId` "_" key.
class VkCheckBaseMixin {
public:
    VkCheckBaseMixin() = default;
    VkCheckBaseMixin(const VkCheckBaseMixin&) = default;
    VkCheckBaseMixin& operator=(const VkCheckBaseMixin&) = delete;
    virtual ~VkCheckBaseMixin();

    /// A record for the block with status 4 and the texts of the keys
    /// "description", "warn" and "rec_action". Checks prepare it for every
    /// block before any test and add it only on a finding.
    virtual resultdetail::ResultDetailPtr createViolationResult(const VKBlock* block, const std::string& checkId);

    /// The "description" diagnostic with the "rec_action" one as the cause of
    /// its last item. The record makes no difference to the text.
    virtual std::u16string createDiagnosticJSON(resultdetail::ResultDetailPtr result);

    /// The message ID of one key of this check.
    std::string messageId(const char* key) const;

    std::string checkShortId;
    std::string messageCatalogId;

protected:
    /// The same record with `recActionArguments` filled into the recommended
    /// action, for checks whose action names values of their settings.
    resultdetail::ResultDetailPtr createViolationResult(const VKBlock* block, const std::string& checkId,
                                                        const resource_core::MessageArguments& recActionArguments);
};

}  // namespace vkcheck_stelm
