/*
 * Keeps the registered checks in the order they arrive, in an instance that can be replaced.
 */
#include "edittimecheck/CheckManager.hpp"

#include "core/ReplaceableInstance_p.hpp"

namespace edittimecheck {

CheckManager::~CheckManager() = default;

CheckManager& CheckManager::getInstance() { return kxhost::detail::ReplaceableInstance<CheckManager>::get(); }

// Null is refused, but a repeated check ID is only reported: DuplicateCheckId still means that the
// check was added.
RegistrationStatus CheckManager::registerCheck(std::shared_ptr<CheckBase> check, std::string group) {
    if (!check) return RegistrationStatus::Refused;
    bool duplicate = false;
    for (const Registration& registration : registrations_) {
        if (registration.check->getCheckId() == check->getCheckId()) {
            duplicate = true;
            break;
        }
    }
    registrations_.push_back(Registration{std::move(check), std::move(group)});
    return duplicate ? RegistrationStatus::DuplicateCheckId : RegistrationStatus::Success;
}

}  // namespace edittimecheck
