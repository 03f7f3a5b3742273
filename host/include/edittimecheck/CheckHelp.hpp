#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "hostapi/Export.hpp"
#include "zenobj/Shareable.hpp"

namespace edittimecheck {

/// Where the host finds the help of a check: a help scope and a title ID.
class KXHOST_API CheckHelp : public zenobj::factory::full::Shareable {
public:
    CheckHelp(std::string scopeId, std::string titleId);
    ~CheckHelp() override;

    const std::string& getScopeId() const noexcept { return scopeId_; }
    const std::string& getTitleId() const noexcept { return titleId_; }

private:
    std::string scopeId_;
    std::string titleId_;
};

using CheckHelpPtr = boost::shared_ptr<CheckHelp>;

}  // namespace edittimecheck
