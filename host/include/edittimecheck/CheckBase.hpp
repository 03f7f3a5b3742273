#pragma once

// Base of every edit-time check. The host drives checks through the virtual
// operations below, declared in the order the host's interface fixes.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostic/Diagnostic.hpp"
#include "edittimecheck/CheckHelp.hpp"
#include "hostapi/Export.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"
#include "vkobject/VKBlock.hpp"

namespace edittimecheck {

class CheckService;

class KXHOST_API CheckBase {
public:
    explicit CheckBase(std::string checkId);
    CheckBase(const CheckBase& other);
    CheckBase& operator=(const CheckBase&) = delete;

    virtual ~CheckBase();
    /// A new heap copy; the caller owns it.
    virtual CheckBase* clone() const = 0;
    /// Examines one block; adds violations to the service's result collection.
    virtual bool checkBlock(std::shared_ptr<CheckService> service, const VKBlock* block) = 0;
    /// Whether the walk should hand this block's children to the check.
    virtual bool blockExamine(const VKBlock* block);
    virtual void blockFinishedVisitingChildren(const VKBlock* block);
    virtual void finishedTraversal();
    virtual std::int32_t getCheckKind() const = 0;
    virtual void setCheckId(const std::string& checkId);
    virtual std::vector<std::int32_t> getEventsOfInterest() const;
    /// Block type codes the check wants to see; empty means every block.
    virtual std::vector<std::int32_t> getBlocksOfInterest() const;
    virtual std::vector<std::string> getModelParamsOfInterest() const;
    virtual std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr result) = 0;
    /// The check's help record; null when the check has none of its own.
    virtual CheckHelpPtr getHelp(resultdetail::ResultDetailPtr result);
    /// A diagnostic handle for the violation; null when the check has none.
    virtual vksvDiagnostic getDiagnostic(resultdetail::ResultDetailPtr result);
    /// Re-reads the check's settings; the host's own applies the scope settings.
    virtual void readCustomization(vkcheck::config::CONFIGTYPE type);
    virtual bool isRunCheckOnCompileFailed() const;
    virtual void setIsPostCompile(bool postCompile);
    virtual bool isPostCompileCheck() const;
    virtual bool isEditTimeCheck() const;
    virtual bool canRunonModelsWithVariantSubsystem() const;
    /// The sub-checks that the configuration enables; empty for leaf checks.
    virtual std::vector<std::shared_ptr<CheckBase>> getChecks(vkcheck::config::CONFIGTYPE type);
    virtual bool fix(resultdetail::ResultDetailPtr result);
    virtual bool isCheckDisabledIftimeout() const;

    const std::string& getCheckId() const noexcept { return checkId_; }
    /// False when the block lies at or below a path that the scope settings exclude.
    bool doBlockAndCheckScopeSettingsMatch(const VKBlock* block) const;

    bool isSubsystem(const VKBlock* block) const;
    bool isVirtualSubsystem(const VKBlock* block) const;
    bool isTesselFunction(const VKBlock* block) const;

    /// The rule key of a sub-check, which its records carry as algorithm ID;
    /// empty on the other checks.
    std::string subCheckId;
    /// Two flags, named so by the host, that a check sets in its constructor
    /// and only the host's own framework reads: what each decides belongs to
    /// the host. Every check of the plug-in sets firstHostFlag except jc_0630
    /// and its rule b; secondHostFlag is set by jc_0141 and by jc_0630 with
    /// its rules. This runtime carries them through copies and reads neither.
    bool firstHostFlag = false;
    bool secondHostFlag = false;

protected:
    /// Takes the scope settings of this check ID from the configuration of `type`.
    void setScopeSettings(vkcheck::config::CONFIGTYPE type);
    /// The block handle held in a record's default data.
    double getHandle(const resultdetail::DataDefault& data) const;

private:
    /// The excluded paths in the runtime's own form; defined by the runtime alone.
    struct ScopeExclusions;

    std::string checkId_;
    bool postCompile_ = false;
    // Shared between copies: scope settings change only as a whole.
    std::shared_ptr<const ScopeExclusions> scopeExclusions_;
};

using CheckBasePtr = std::shared_ptr<CheckBase>;

}  // namespace edittimecheck
