/*
 * Selects the blocks and supplies the names for the jc_0231 rules. The pattern check and the
 * keyword check delegate to the same two helpers, so both judge the same blocks by the same name.
 */
#include "checks/naming/BlockNamingChecks.hpp"

#include "checks/common/BlockTypes.hpp"
#include "edittimecheck/CheckUtilities.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

bool isExaminedBlock(const VKBlock* block) {
    // The type code is read only for blocks that pass the chart and default-name tests.
    if (BlockIsChildOfChartonChart(block)) return false;
    if (edittimecheck::CheckUtilities().isDefaultBlockName(block)) return false;
    const std::int32_t typeCode = block->getBlockType().typeCode;
    // Codes 70, 71, 94 and 139 are turned away here; any other code is examined.
    return !isPortTypeCode(typeCode) && typeCode != kSubsystemTypeCode;
}

std::vector<std::string> blockNames(const VKBlock* block) { return {fl::i18n::to_string(block->getName().str())}; }

}  // namespace

bool BlockNamingRegexCheck::shouldCheckBlock(const VKBlock* block) const { return isExaminedBlock(block); }

std::vector<std::string> BlockNamingRegexCheck::getNamesToCheck(const VKBlock* block) const {
    return blockNames(block);
}

bool BlockNamingKeywordCheck::shouldCheckBlock(const VKBlock* block) const { return isExaminedBlock(block); }

std::vector<std::string> BlockNamingKeywordCheck::getNamesToCheck(const VKBlock* block) const {
    return blockNames(block);
}

}  // namespace vkcheck_stelm
