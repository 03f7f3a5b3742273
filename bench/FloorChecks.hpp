#pragma once

// Leaf checks that do only what the host interface and the checks' contract
// impose, so the walk's cost beyond them is visible:
//  - the dispatch floor answers at once;
//  - the mandated floor does, in the checks' order, what every block costs
//    before any test of its own: the pattern rules compile their expression;
//    every leaf fetches the result collection; every leaf but jc_0141 prepares
//    the violation record through the mixin, and the sub-checks set its host
//    flag and algorithm ID; every leaf tests the scope; then it answers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "edittimecheck/CheckService.hpp"
#include "text/Text.hpp"

namespace kxbench {

class DispatchFloorCheck final : public vkcheck_stelm::Check<DispatchFloorCheck, edittimecheck::CheckBase> {
public:
    explicit DispatchFloorCheck(std::string checkId) : Check(std::move(checkId)) {}
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock*) override { return true; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return {}; }
};

class MandatedFloorCheck final : public vkcheck_stelm::Check<MandatedFloorCheck, vkcheck_stelm::CheckWithMessages> {
public:
    /// `key` is the sub-check's rule key, empty for a registered check;
    /// without `prepareRecord` the leaf makes records only on findings.
    MandatedFloorCheck(std::string checkId, std::string shortId, std::string catalogId, std::string key,
                       std::optional<std::string> pattern, bool prepareRecord)
        : Check(std::move(checkId), std::move(shortId), std::move(catalogId)),
          pattern_(std::move(pattern)),
          prepareRecord_(prepareRecord) {
        subCheckId = std::move(key);
        setScopeSettings(vkcheck::config::CONFIGTYPE{0});
    }

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override {
        std::optional<boost::basic_regex<char, boost::c_regex_traits<char>>> expression;  // the checks' traits
        if (pattern_) expression.emplace(*pattern_);
        const auto violations = service->getViolationDB();
        if (prepareRecord_) {
            const resultdetail::ResultDetailPtr record = createViolationResult(block, getCheckId());
            if (!subCheckId.empty()) {
                record->resultHostFlag = true;
                record->setCheckAlgoID(fl::i18n::to_ustring(subCheckId));
            }
        }
        (void)doBlockAndCheckScopeSettingsMatch(block);
        return true;
    }

private:
    std::optional<std::string> pattern_;
    bool prepareRecord_;
};

}  // namespace kxbench
