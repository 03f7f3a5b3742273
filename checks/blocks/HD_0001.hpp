#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckRules.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// Blocks are judged by their type name and mask type against a configured
/// table, which lists either the allowed blocks or the prohibited ones.
class HD_0001 final : public RegisteredCheck<HD_0001, CheckWithMessages> {
public:
    static constexpr char kCheckId[] = "morvane.plenar.hd_0001";
    static constexpr char kShortId[] = "hd_0001";
    static constexpr char kHelpTitleId[] = "hd0001Title";
    static constexpr const char* kCatalogId = kStyleguideCatalog;
    static constexpr BlockReads kReads{Query::Handle, Query::Type, Query::Graphics};

    HD_0001();

    /// Answers true in every case.
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;
    /// Replaces the table (and the mode, when the configuration gives one);
    /// a failing configuration keeps what was read before the failure.
    void readCustomization(vkcheck::config::CONFIGTYPE type) override;

private:
    bool isListed(const std::string& typeName, const std::string& maskType) const;
    void readSettings(vkcheck::config::ConfigurationManager& manager, vkcheck::config::CONFIGTYPE type);

    /// Type name → its mask types, in the order of the rows.
    std::map<std::string, std::vector<std::string>> listedBlocks;
    /// Until a configuration names a mode the table lists prohibited blocks,
    /// so that an unconfigured check reports nothing.
    bool listIsProhibited = true;
};

}  // namespace vkcheck_stelm
