#pragma once

#include <memory>
#include <string>
#include <vector>

#include "edittimecheck/CheckBase.hpp"
#include "hostapi/Export.hpp"

namespace edittimecheck {

enum class RegistrationStatus { Success = 0, DuplicateCheckId = 1, Refused = 2 };

/// The process-wide register of checks, in registration order.
class KXHOST_API CheckManager {
public:
    struct Registration {
        std::shared_ptr<CheckBase> check;
        std::string group;
    };

    virtual ~CheckManager();

    static CheckManager& getInstance();

    /// Keeps the check. A second check with a check ID already registered is
    /// kept as well and answered with DuplicateCheckId.
    virtual RegistrationStatus registerCheck(std::shared_ptr<CheckBase> check, std::string group);

    const std::vector<Registration>& registrations() const noexcept { return registrations_; }

    /// Defined by the runtime alone, for its own entry points (replacing and emptying the manager).
    struct RuntimeAccess;

private:
    std::vector<Registration> registrations_;
};

}  // namespace edittimecheck
