/*
 * Tests a condition block for the data type on its input port and for its condition text, and
 * reports each failure separately. checkBlock runs both tests independently, so one block can
 * yield two findings, and returns false if either failed. addFinding builds a fresh record for
 * each, with its own result ID and catalog texts.
 */
#include "checks/blocks/JC_0141.hpp"

#include <cstdint>
#include <string>

#include "checks/common/BlockTypes.hpp"
#include "checks/common/Messages.hpp"

namespace vkcheck_stelm {

namespace {

constexpr std::int32_t kConditionInputPort = 1;
constexpr std::int32_t kConditionDataType = 8;
constexpr char16_t kCondition[] = u"u2 ~= 0";

}  // namespace

JC_0141::JC_0141() : RegisteredCheck(kCheckId, kShortId, kCatalogId) {
    firstHostFlag = true;
    setScopeSettings(kDefaultConfigType);
    secondHostFlag = true;
}

bool JC_0141::checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) {
    bool answer = true;
    // No record up front (each finding makes its own), so not the shared openBlock.
    const std::shared_ptr<edittimecheck::ResultCollection> violations = service->getViolationDB();
    if (!doBlockAndCheckScopeSettingsMatch(block)) return answer;
    if (block->getBlockType().typeCode != kConditionTypeCode) return true;

    // Without compiled information there is no data type to judge.
    const VKCompBlock* compiled = block->getCompBlock();
    // A block without compiled information skips only this test; the condition text below is still
    // judged.
    if (compiled != nullptr &&
        compiled->getCompInputPortAliasedThruDataType(kConditionInputPort) != kConditionDataType) {
        answer = false;
        addFinding(*violations, *block, kResults[0].resultId, '1');
    }

    // Exact text comparison: "u2~=0" without the spaces is a finding too.
    if (vkobject::block::getParamAsStr(block, "Criteria") != kCondition) {
        answer = false;
        addFinding(*violations, *block, kResults[1].resultId, '2');
    }
    return answer;
}

void JC_0141::addFinding(edittimecheck::ResultCollection& violations, const VKBlock& block, const char* resultId,
                         char number) const {
    const resultdetail::ResultDetailPtr record =
        resultdetail::createResult(getCheckId(), resultId, kViolationStatus, block.getHandle());
    // The digit goes at the end of the message ID, so "description" with '1' ends in
    // "description1".
    const auto numbered = [&](const char* key) { return catalogText(messageId(key) + number); };
    record->setDescription(numbered("description"));
    record->setStatus(numbered("warn"));
    record->setRecAction(numbered("rec_action"));
    violations.addToResultCollection(record, 0);
}

}  // namespace vkcheck_stelm
