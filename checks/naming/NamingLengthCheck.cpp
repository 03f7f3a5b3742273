#include "checks/naming/NamingLengthCheck.hpp"

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/Messages.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

/// Takes the bound at that position when the configuration gives one. The
/// value is read as a base-10 integer as std::stoi reads it: leading blanks
/// and a sign are allowed and the digits end at the first other character;
/// no digits, or a number beyond 32 bits, throws.
void readBound(vkcheck::config::CONFIGTYPE type, const std::u16string& checkId, int position,
               std::int32_t& bound) {
    const std::shared_ptr<vkcheck::config::Configuration> configuration =
        vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
    const vkcheck::config::StringList& values = configuration->getInputParameterByIndex(checkId, position);
    if (!values.empty()) bound = std::stoi(fl::i18n::to_string(values.front()), nullptr, 10);
}

}  // namespace

NamingLengthCheck::NamingLengthCheck(std::string checkId, std::string shortId)
    : CheckWithMessages(std::move(checkId), std::move(shortId), kCatalogId) {
    firstHostFlag = true;
    NamingLengthCheck::readCustomization(kDefaultConfigType);
}

void NamingLengthCheck::readCustomization(vkcheck::config::CONFIGTYPE type) {
    try {
        const std::u16string checkId = fl::i18n::to_ustring(getCheckId());
        readBound(type, checkId, kMinLengthPosition, minLength_);
        readBound(type, checkId, kMaxLengthPosition, maxLength_);
    } catch (...) {
        // A broken setting leaves the bounds read so far; the scope still applies.
    }
    setScopeSettings(type);
}

bool NamingLengthCheck::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    // The record (with the bounds) comes before the collection here, so not the shared openBlock.
    resultdetail::ResultDetailPtr record = createViolationResult(block, getCheckId(), boundArguments());
    const std::shared_ptr<edittimecheck::ResultCollection> violations = service->getViolationDB();
    if (!doBlockAndCheckScopeSettingsMatch(block) || !shouldCheckBlock(block)) return true;

    const auto length =
        static_cast<std::int64_t>(scl::string::cvt_ustring_string(block->getName().str(), false).size());
    if (length < minLength_ || length > maxLength_) violations->addToResultCollection(record, 0);
    return true;
}

std::u16string NamingLengthCheck::getDiagnosticJSON(resultdetail::ResultDetailPtr /*result*/) {
    return diagnosticJSONWithCause(messageId("description"), messageId("rec_action"), boundArguments());
}

resource_core::MessageArguments NamingLengthCheck::boundArguments() const {
    return {std::int64_t{minLength_}, std::int64_t{maxLength_}};
}

}  // namespace vkcheck_stelm
