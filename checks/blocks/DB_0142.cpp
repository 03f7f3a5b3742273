#include "checks/blocks/DB_0142.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "checks/common/Messages.hpp"
#include "checks/common/UniqueHandles.hpp"
#include "diagnostic/Diagnostic.hpp"
#include "scripting/ScriptBridge.hpp"

namespace vkcheck_stelm {

namespace {

/// Whether a displayed name at `placement` is misplaced for `orientation`.
/// Only placements 0 and 3 suit some orientations; orientations outside 0 to
/// 3 are never judged.
bool isMisplaced(std::int32_t placement, std::int32_t orientation) {
    if (orientation < 0 || orientation > 3) return false;
    switch (placement) {
    case 0: return orientation == 1 || orientation == 3;
    case 3: return orientation == 0 || orientation == 2;
    default: return true;
    }
}

/// Calls a script function for one text result. On success `text` becomes the
/// text (empty for a result that is not text) and null is returned; on
/// failure `text` keeps what it held and the failure comes back as a diagnostic.
UniqueDiagnostic callForText(const char* function, cxArray** arguments, int argumentCount,
                             std::u16string& text) {
    try {
        cxArray* rawResult = nullptr;
        UniqueDiagnostic failure(
            vksvFEVAL_NoThrow(1, &rawResult, argumentCount, arguments, function, nullptr, true, nullptr));
        const UniqueArray result(rawResult);
        if (failure) return failure;
        if (result && vksvCxIsChar(result.get())) {
            text = vksvGetUStringFromCxArray(result.get(), 0, 0);
        } else {
            text.clear();
        }
        return nullptr;
    } catch (...) {
        return UniqueDiagnostic(vksvCreateDiagnosticFromCatchClause());
    }
}

}  // namespace

DB_0142::DB_0142() : RegisteredCheck(kCheckId, kShortId, kCatalogId) {
    firstHostFlag = true;
    setScopeSettings(kDefaultConfigType);
}

bool DB_0142::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    // The record comes before the collection here, so not the shared openBlock.
    resultdetail::ResultDetailPtr record = createViolationResult(block, getCheckId());
    const std::shared_ptr<edittimecheck::ResultCollection> violations = service->getViolationDB();
    if (!doBlockAndCheckScopeSettingsMatch(block)) return true;

    const VKGraphicalRecord* graphics = block->getGraphicalRecord();
    const bool showsName = graphics != nullptr && graphics->showName;
    const std::int32_t placement = graphics != nullptr ? graphics->namePlacement : 2;
    const std::int32_t orientation = block->getGrOrientation();
    if (!showsName) return true;

    if (isMisplaced(placement, orientation)) violations->addToResultCollection(record, 0);
    return true;
}

std::u16string DB_0142::getDiagnosticJSON(resultdetail::ResultDetailPtr result) {
    // Script failures are silent: the diagnostic then names the block with an empty text.
    std::u16string fullName;
    if (result) {
        const double handle = getHandle(result->getDataDefault());
        const std::size_t dims[] = {1, 1};
        const UniqueArray handleArray(matrix::detail::do_create_numeric(2, dims, cxDOUBLE_CLASS, cxREAL));
        cxGetPr(handleArray.get())[0] = handle;
        cxArray* arguments[] = {handleArray.get()};
        callForText("getfullname", arguments, 1, fullName);
    }

    std::u16string cleanName;
    {
        static constexpr char16_t kLineBreaks[] = u"[\n\r]+";
        const UniqueArray name(matrix::create(fullName, fullName.size()));
        const UniqueArray pattern(matrix::create(kLineBreaks, std::char_traits<char16_t>::length(kLineBreaks)));
        const UniqueArray blank(matrix::create(u" ", 1));
        cxArray* arguments[] = {name.get(), pattern.get(), blank.get()};
        callForText("regexprep", arguments, 3, cleanName);
    }

    return diagnosticJSON(messageId("et_description"), {cleanName});
}

}  // namespace vkcheck_stelm
