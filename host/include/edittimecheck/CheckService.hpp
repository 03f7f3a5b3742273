#pragma once

#include <memory>

#include "edittimecheck/ResultCollection.hpp"
#include "hostapi/Export.hpp"

namespace edittimecheck {

/// What the host hands a check for one walk.
class KXHOST_API CheckService {
public:
    explicit CheckService(std::shared_ptr<ResultCollection> violations = std::make_shared<ResultCollection>());
    virtual ~CheckService();

    /// Virtual so that a test can watch or fail the fetch.
    virtual std::shared_ptr<ResultCollection> getViolationDB() const { return violations_; }

private:
    std::shared_ptr<ResultCollection> violations_;
};

}  // namespace edittimecheck
