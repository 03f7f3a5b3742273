// Result records, help records, the object system's shareables and the
// on-demand service interface.

#include <boost/make_shared.hpp>

#include "DA/OnDemandService.hpp"
#include "edittimecheck/CheckHelp.hpp"
#include "kxhost/CheckProbe.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "zenobj/Shareable.hpp"

namespace resultdetail {

ResultDetail::ResultDetail(std::string checkId, std::string resultId, std::int32_t status, double handle)
    : checkId_(std::move(checkId)), resultId_(std::move(resultId)), status_(status), handle_(handle) {}

ResultDetail::~ResultDetail() = default;

// Makes the record once and shares it: the probe is handed the same pointer that the caller
// receives, so both refer to one object and not to two copies. The probe is told before the
// return, so if that call throws, the caller gets no record.
ResultDetailPtr createResult(const std::string& checkId, const std::string& resultId, std::int32_t status,
                             double handle) {
    ResultDetailPtr record = boost::make_shared<ResultDetail>(checkId, resultId, status, handle);
    kxhost::CheckProbe::getInstance().recordCreated(record);
    return record;
}

}  // namespace resultdetail

namespace zenobj::factory::full {
// Defaulted outside the class, which makes this the one non-inline definition that the program
// links against; the same holds for the destructors below.
Wrappable::~Wrappable() = default;
Shareable::~Shareable() = default;
}  // namespace zenobj::factory::full

namespace edittimecheck {
CheckHelp::CheckHelp(std::string scopeId, std::string titleId)
    : scopeId_(std::move(scopeId)), titleId_(std::move(titleId)) {}
CheckHelp::~CheckHelp() = default;
}  // namespace edittimecheck

namespace DA {
OnDemandService::~OnDemandService() = default;
}  // namespace DA
