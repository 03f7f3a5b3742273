/*
 * Compares each block's type name and mask type with a configured table and reports either the
 * listed or the unlisted blocks, depending on the mode. The constructor and later
 * readCustomization calls rebuild the table through readSettings, which turns configuration rows
 * into listedBlocks and sets listIsProhibited. checkBlock then takes the same pair of texts from
 * the block, asks isListed and compares the answer with the mode.
 */
#include "checks/blocks/HD_0001.hpp"

#include <algorithm>

#include "checks/common/Messages.hpp"
#include "i18n/MessageCatalog.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

constexpr int kModeParameter = 2;
constexpr char16_t kTableParameter[] = u"3";
constexpr char kAllowedMessageId[] = "Pravix:engine:Allowed";

}  // namespace

HD_0001::HD_0001() : RegisteredCheck(kCheckId, kShortId, kCatalogId) {
    firstHostFlag = true;
    HD_0001::readCustomization(kDefaultConfigType);
}

void HD_0001::readCustomization(vkcheck::config::CONFIGTYPE type) {
    // Cleared outside the try, so a failed read never leaves rows of an earlier configuration;
    // listIsProhibited is not reset and keeps its last value.
    listedBlocks.clear();
    vkcheck::config::ConfigurationManager& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    try {
        readSettings(manager, type);
    } catch (...) {
        // A failing configuration leaves the rows and the mode read so far.
    }
    setScopeSettings(type);
}

void HD_0001::readSettings(vkcheck::config::ConfigurationManager& manager, vkcheck::config::CONFIGTYPE type) {
    const std::u16string checkId = fl::i18n::to_ustring(getCheckId());

    const vkcheck::config::StringList& mode =
        manager.getConfiguration(type)->getInputParameterByIndex(checkId, kModeParameter);
    if (!mode.empty()) {
        const std::u16string allowed = fl::i18n::MessageCatalog::get_message(
            resource_core::BaseMsgID(kAllowedMessageId, {}), fl::i18n::KxLocale::global());
        // The mode is compared with the catalog text for the global locale, so it must be in that
        // language; any other text makes the table a prohibited list.
        listIsProhibited = mode.front() != allowed;
    }

    // The structures below are expected; one that is missing means no table.
    const std::shared_ptr<vkcheck::config::ConfigData> properties =
        manager.getConfiguration(type)->getCheckProperties(checkId);
    if (!properties) return;
    const std::shared_ptr<vkcheck::config::ConfigData> parameters =
        properties->getStructDataProperty(u"InputParameters");
    if (!parameters) return;
    const std::shared_ptr<vkcheck::config::ConfigData> table = parameters->getStructDataProperty(kTableParameter);
    if (!table) return;
    const std::shared_ptr<vkcheck::config::ConfigData> rows = table->getStructDataProperty(u"value");
    if (!rows) return;

    for (const vkcheck::config::ConfigData::Member& member : rows->members()) {
        const vkcheck::config::ConfigData* row = member.second.get();
        if (row == nullptr) continue;
        const vkcheck::config::StringList names = row->getStringProperty(u"name");
        const vkcheck::config::StringList maskTypes = row->getStringProperty(u"masktype");
        // A row without a type name names no block; one without a mask type
        // names the unmasked block.
        if (names.empty()) continue;
        std::string maskType = maskTypes.empty() ? std::string() : fl::i18n::to_string(maskTypes.front());
        // Rows with the same type name add up: "Gain" without a mask type and "Gain" with "M" give
        // {"", "M"}.
        listedBlocks[fl::i18n::to_string(names.front())].push_back(std::move(maskType));
    }
}

bool HD_0001::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    const auto [violations, record, inScope] = openBlock(*service, block);
    if (!inScope) return true;

    const std::string typeName = fl::i18n::to_string(block->getBlockType().typeName.str());
    // Stays empty for a block without graphics or mask, which matches the empty text stored for a
    // row without a mask type.
    std::string maskType;
    if (const VKGraphicalRecord* graphics = block->getGraphicalRecord()) {
        if (const VKMaskObject* mask = graphics->maskObject()) maskType = fl::i18n::to_string(mask->getMaskType());
    }

    // Prohibited mode reports a listed block (true == true), allowed mode an unlisted one (false
    // == false); in allowed mode an empty table therefore reports every block in scope.
    if (isListed(typeName, maskType) == listIsProhibited) violations->addToResultCollection(record, 0);
    return true;
}

bool HD_0001::isListed(const std::string& typeName, const std::string& maskType) const {
    const auto entry = listedBlocks.find(typeName);
    if (entry == listedBlocks.end()) return false;
    const std::vector<std::string>& maskTypes = entry->second;
    return std::find(maskTypes.begin(), maskTypes.end(), maskType) != maskTypes.end();
}

}  // namespace vkcheck_stelm
