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
    /// Puts another manager in place (tests); returns the one it replaces.
    static std::shared_ptr<CheckManager> replaceInstance(std::shared_ptr<CheckManager> manager);

    /// Keeps the check. A second check with a check ID already registered is
    /// kept as well and answered with DuplicateCheckId.
    virtual RegistrationStatus registerCheck(std::shared_ptr<CheckBase> check, std::string group);

    const std::vector<Registration>& registrations() const noexcept { return registrations_; }
    void clear() noexcept { registrations_.clear(); }

private:
    std::vector<Registration> registrations_;
};

}  // namespace edittimecheck
