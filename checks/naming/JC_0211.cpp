/*
 * Constructs the jc_0211 composite under its check ID, setting firstHostFlag.
 */
#include "checks/naming/JC_0211.hpp"

namespace vkcheck_stelm {

JC_0211::JC_0211() : CompositeCheck(kCheckId, std::string(), std::string()) { firstHostFlag = true; }

}  // namespace vkcheck_stelm
