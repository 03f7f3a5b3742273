#include "checks/common/CheckIdentity.hpp"

namespace vkcheck_stelm {

edittimecheck::CheckHelpPtr makeCheckHelp(std::string titleId) {
    // The shared pointer made from the raw object seeds its shared-from-this link.
    return edittimecheck::CheckHelpPtr(new edittimecheck::CheckHelp(kHelpScopeId, std::move(titleId)));
}

}  // namespace vkcheck_stelm
