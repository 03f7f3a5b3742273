/*
 * Constructs the jc_0231 composite under its check ID, setting firstHostFlag.
 */
#include "checks/naming/JC_0231.hpp"

namespace vkcheck_stelm {

JC_0231::JC_0231() : CompositeCheck(kCheckId, std::string(), std::string()) { firstHostFlag = true; }

}  // namespace vkcheck_stelm
