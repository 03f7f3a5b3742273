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

template <class Check>
edittimecheck::CheckBase* make() {
    return new Check();
}

}  // namespace

// One row per registered check, in registration order.
const CheckFactory kRegistrationTable[] = {
    &make<vkcheck_stelm::JC_0243>,
    &make<vkcheck_stelm::JC_0244>,
    &make<vkcheck_stelm::JC_0247>,
    &make<vkcheck_stelm::JC_0081>,
    &make<vkcheck_stelm::DB_0142>,
    &make<vkcheck_stelm::JC_0201>,
    &make<vkcheck_stelm::JC_0211>,
    &make<vkcheck_stelm::JC_0231>,
    &make<vkcheck_stelm::HD_0001>,
    &make<vkcheck_stelm::JC_0610>,
    &make<vkcheck_stelm::JC_0630>,
    &make<vkcheck_stelm::JC_0141>,
};

const std::size_t kRegistrationTableSize = sizeof kRegistrationTable / sizeof kRegistrationTable[0];
