/*
 * Hands out the current CheckProbe and lets a caller replace it, both through one shared
 * ReplaceableInstance holder.
 */
#include "kxhost/CheckProbe.hpp"

#include "core/ReplaceableInstance_p.hpp"

namespace kxhost {

CheckProbe::~CheckProbe() = default;

CheckProbe& CheckProbe::getInstance() { return detail::ReplaceableInstance<CheckProbe>::get(); }

std::shared_ptr<CheckProbe> CheckProbe::replaceInstance(std::shared_ptr<CheckProbe> probe) {
    return detail::ReplaceableInstance<CheckProbe>::replace(std::move(probe));
}

}  // namespace kxhost
