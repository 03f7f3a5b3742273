/*
 * Reads a rule's switch; an empty list counts as off.
 */
#include "checks/common/CompositeCheck.hpp"

namespace vkcheck_stelm {

bool isSwitchedOn(const vkcheck::config::StringList& values) {
    return !values.empty() && values.front() == u"true";
}

}  // namespace vkcheck_stelm
