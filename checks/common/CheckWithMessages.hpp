#pragma once

#include <memory>
#include <string>

#include "checks/common/VkCheckBaseMixin.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckService.hpp"
#include "text/Text.hpp"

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

protected:
    /// What the opening of checkBlock leaves for the test of the block.
    struct BlockOpening {
        std::shared_ptr<edittimecheck::ResultCollection> violations;
        resultdetail::ResultDetailPtr record;
        bool inScope;
    };

    /// Whether the opening marks the record with the sub-check it belongs to.
    enum class RecordMark { None, SubCheck };

    /// The opening that checkBlock shares, in this order: the result
    /// collection, the block's record (prepared before any test), the mark
    /// when asked for (resultHostFlag and the sub-check ID as algorithm ID),
    /// then the scope test. It runs for every block of the walk, so it is
    /// inline and hands the pointers on without copying them.
    BlockOpening openBlock(const edittimecheck::CheckService& service, const VKBlock* block,
                           RecordMark mark = RecordMark::None) {
        BlockOpening opening{service.getViolationDB(), createViolationResult(block, getCheckId()), false};
        if (mark == RecordMark::SubCheck) {
            opening.record->resultHostFlag = true;
            opening.record->setCheckAlgoID(subCheckAlgoId());
        }
        opening.inScope = doBlockAndCheckScopeSettingsMatch(block);
        return opening;
    }

private:
    /// The sub-check ID as the record wants it, converted once rather than on
    /// every block; converted again only if the ID is changed.
    const std::u16string& subCheckAlgoId() {
        if (algoIdSource_ != subCheckId) {
            algoId_ = fl::i18n::to_ustring(subCheckId);
            algoIdSource_ = subCheckId;
        }
        return algoId_;
    }

    std::string algoIdSource_;
    std::u16string algoId_;
};

}  // namespace vkcheck_stelm
