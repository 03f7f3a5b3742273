/*
 * Makes result records and reports those built by createResult to the current CheckProbe before
 * the caller receives them. Constructing a ResultDetail directly skips that report.
 */
#include "resultdetail/ResultDetail.hpp"

#include <boost/make_shared.hpp>

#include "kxhost/CheckProbe.hpp"

namespace resultdetail {

ResultDetail::ResultDetail(std::string checkId, std::string resultId, std::int32_t status, double handle)
    : checkId_(std::move(checkId)), resultId_(std::move(resultId)), status_(status), handle_(handle) {}

ResultDetail::~ResultDetail() = default;

ResultDetailPtr createResult(const std::string& checkId, const std::string& resultId, std::int32_t status,
                             double handle) {
    ResultDetailPtr record = boost::make_shared<ResultDetail>(checkId, resultId, status, handle);
    // An exception from the probe reaches the caller in place of the record.
    kxhost::CheckProbe::getInstance().recordCreated(record);
    return record;
}

}  // namespace resultdetail
