/*
 * Holds the collection for violations, creating one if given null, so violations_ is set after
 * construction.
 */
#include "edittimecheck/CheckService.hpp"

namespace edittimecheck {

CheckService::CheckService(std::shared_ptr<ResultCollection> violations) : violations_(std::move(violations)) {
    if (!violations_) violations_ = std::make_shared<ResultCollection>();
}
CheckService::~CheckService() = default;

}  // namespace edittimecheck
