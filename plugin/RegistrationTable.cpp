/*
 * Builds the constant table that registerChecks reads by index. Each row pairs a function that
 * allocates a check with the address of rulesOf for the same class, so the two cannot name
 * different checks. A new check needs its header and a row here.
 */
#include "plugin/RegistrationTable.hpp"

#include "checks/blocks/DB_0142.hpp"
#include "checks/blocks/HD_0001.hpp"
#include "checks/blocks/JC_0081.hpp"
#include "checks/blocks/JC_0141.hpp"
#include "checks/blocks/JC_0610.hpp"
#include "checks/blocks/JC_0630.hpp"
#include "checks/naming/JC_0201.hpp"
#include "checks/naming/JC_0211.hpp"
#include "checks/naming/JC_0231.hpp"
#include "checks/naming/JC_0243.hpp"
#include "checks/naming/JC_0244.hpp"
#include "checks/naming/JC_0247.hpp"

namespace {

// The caller owns the new object; registerChecks hands it to a shared_ptr at once.
template <class Check>
edittimecheck::CheckBase* make() {
    return new Check();
}

// Only takes addresses: no check is constructed until a row's make is called.
template <class Check>
constexpr RegistrationRow row() {
    return {&make<Check>, &vkcheck_stelm::rulesOf<Check>};
}

}  // namespace

// One row per registered check, in registration order.
const RegistrationRow kRegistrationTable[] = {
    row<vkcheck_stelm::JC_0243>(),
    row<vkcheck_stelm::JC_0244>(),
    row<vkcheck_stelm::JC_0247>(),
    row<vkcheck_stelm::JC_0081>(),
    row<vkcheck_stelm::DB_0142>(),
    row<vkcheck_stelm::JC_0201>(),
    row<vkcheck_stelm::JC_0211>(),
    row<vkcheck_stelm::JC_0231>(),
    row<vkcheck_stelm::HD_0001>(),
    row<vkcheck_stelm::JC_0610>(),
    row<vkcheck_stelm::JC_0630>(),
    row<vkcheck_stelm::JC_0141>(),
};

// Follows the array by itself: twelve rows give 12, the bound of the registering loop.
const std::size_t kRegistrationTableSize = sizeof kRegistrationTable / sizeof kRegistrationTable[0];
