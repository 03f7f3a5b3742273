#pragma once

#include <string>

#include "checks/common/VkCheckBaseMixin.hpp"
#include "edittimecheck/CheckBase.hpp"

namespace vkcheck_stelm {

/// The host's check base first, the message mixin second: the base of every
/// check but the parents without messages. Its diagnostic is the mixin's.
class CheckWithMessages : public edittimecheck::CheckBase, public VkCheckBaseMixin {
public:
    CheckWithMessages(std::string checkId, std::string shortId, std::string catalogId)
        : edittimecheck::CheckBase(std::move(checkId)) {
        checkShortId = std::move(shortId);
        messageCatalogId = std::move(catalogId);
    }

    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr result) override {
        return createDiagnosticJSON(std::move(result));
    }
};

}  // namespace vkcheck_stelm
