/*
 * Lets the host swap the shared check manager or empty its registrations in place, keeping the
 * same manager object.
 */
#include "kxhost/Managers.hpp"

#include "core/ReplaceableInstance_p.hpp"

// Being a member of CheckManager, it can reach registrations_ whatever its access.
struct edittimecheck::CheckManager::RuntimeAccess {
    static void clear(CheckManager& manager) noexcept { manager.registrations_.clear(); }
};

namespace kxhost {

using edittimecheck::CheckManager;

std::shared_ptr<CheckManager> replaceCheckManager(std::shared_ptr<CheckManager> manager) {
    return detail::ReplaceableInstance<CheckManager>::replace(std::move(manager));
}

void clearRegistrations(CheckManager& manager) { CheckManager::RuntimeAccess::clear(manager); }

}  // namespace kxhost
