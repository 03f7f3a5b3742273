/*
 * Joins a check's two ID strings with a key into a catalog message ID, and uses such IDs to fill
 * violation records and diagnostic JSON. The ID strings are read on each call, so both must be set
 * before a record or JSON is requested.
 */
#include "checks/common/VkCheckBaseMixin.hpp"

#include "checks/common/Messages.hpp"

namespace vkcheck_stelm {

VkCheckBaseMixin::~VkCheckBaseMixin() = default;

std::string VkCheckBaseMixin::messageId(const char* key) const {
    std::string id;
    // The extra 2 covers the ':' and '_' separators.
    id.reserve(messageCatalogId.size() + checkShortId.size() + 2 + std::char_traits<char>::length(key));
    id.append(messageCatalogId).append(1, ':').append(checkShortId).append(1, '_').append(key);
    return id;
}

resultdetail::ResultDetailPtr VkCheckBaseMixin::createViolationResult(const VKBlock* block,
                                                                      const std::string& checkId) {
    return createViolationResult(block, checkId, {});
}

resultdetail::ResultDetailPtr VkCheckBaseMixin::createViolationResult(
    const VKBlock* block, const std::string& checkId, const resource_core::MessageArguments& recActionArguments) {
    resultdetail::ResultDetailPtr result =
        resultdetail::createResult(checkId, checkShortId, kViolationStatus, block->getHandle());
    // One buffer for the three IDs: this runs for every block a check is given.
    std::string id = messageId("description");
    // Length up to and including the underscore: "Pravix:orvik:jc_0243_description" has 32
    // characters, less 11 for the key gives 21.
    const std::size_t prefixLength = id.size() - std::char_traits<char>::length("description");
    result->setDescription(catalogText(id));
    // Appending changes the buffer itself, so each key must be cut off before the next one is
    // added.
    id.resize(prefixLength);
    result->setStatus(catalogText(id.append("warn")));
    id.resize(prefixLength);
    result->setRecAction(catalogText(id.append("rec_action"), recActionArguments));
    return result;
}

std::u16string VkCheckBaseMixin::createDiagnosticJSON(resultdetail::ResultDetailPtr /*result*/) {
    // No arguments are passed for the cause, so a check whose action text takes values has to
    // build its own JSON, as NamingLengthCheck does.
    return diagnosticJSONWithCause(messageId("description"), messageId("rec_action"));
}

}  // namespace vkcheck_stelm
