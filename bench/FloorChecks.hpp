#pragma once

// Leaf checks that do only what the host interface and the checks' contract
// impose, so the walk's cost beyond them is visible:
//  - the dispatch floor answers at once;
//  - the mandated floor prepares the violation record through the mixin, and
//    for pattern rules compiles the expression, then answers.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "checks/common/CheckIdentity.hpp"
#include "checks/common/CheckWithMessages.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "edittimecheck/CheckService.hpp"

namespace kxbench {

class DispatchFloorCheck final : public vkcheck_stelm::Check<DispatchFloorCheck, edittimecheck::CheckBase> {
public:
    explicit DispatchFloorCheck(std::string checkId) : Check(std::move(checkId)) {}
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock*) override { return true; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return {}; }
};

class MandatedFloorCheck final : public vkcheck_stelm::Check<MandatedFloorCheck, vkcheck_stelm::CheckWithMessages> {
public:
    MandatedFloorCheck(std::string checkId, std::string shortId, std::string catalogId,
                       std::optional<std::string> pattern)
        : Check(std::move(checkId), std::move(shortId), std::move(catalogId)), pattern_(std::move(pattern)) {}

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override {
        const auto violations = service->getViolationDB();
        if (pattern_) {
            const boost::regex expression(*pattern_);
            (void)expression;
        }
        const resultdetail::ResultDetailPtr record = createViolationResult(block, getCheckId());
        return record != nullptr;
    }

private:
    std::optional<std::string> pattern_;
};

}  // namespace kxbench
