#include "checks/naming/PortNamingChecks.hpp"

#include <algorithm>

#include "checks/common/BlockTypes.hpp"
#include "edittimecheck/CheckUtilities.hpp"
#include "text/Text.hpp"

namespace vkcheck_stelm {

namespace {

// Every port block takes part, also one with a default name or inside a chart.
bool isPortBlock(const VKBlock* block) { return isPortTypeCode(block->getBlockType().typeCode); }

std::vector<std::string> portNames(const VKBlock* block) {
    std::vector<std::string> names;
    if (!edittimecheck::CheckUtilities().isDefaultBlockName(block)) {
        names.push_back(fl::i18n::to_string(block->getName().str()));
    }
    if (vk::interfaceModel::utils::isCompositePortBlock(block)) {
        if (const auto* port = dynamic_cast<const NumberedPortBlock*>(block)) {
            names.push_back(fl::i18n::to_string(port->getPortName()));
            // The parts of a dotted element path are judged as one name.
            std::string element = fl::i18n::to_string(port->getElement());
            std::replace(element.begin(), element.end(), '.', '_');
            names.push_back(std::move(element));
        }
    }
    return names;
}

}  // namespace

bool PortNamingRegexCheck::shouldCheckBlock(const VKBlock* block) const { return isPortBlock(block); }

std::vector<std::string> PortNamingRegexCheck::getNamesToCheck(const VKBlock* block) const {
    return portNames(block);
}

bool PortNamingKeywordCheck::shouldCheckBlock(const VKBlock* block) const { return isPortBlock(block); }

std::vector<std::string> PortNamingKeywordCheck::getNamesToCheck(const VKBlock* block) const {
    return portNames(block);
}

}  // namespace vkcheck_stelm
