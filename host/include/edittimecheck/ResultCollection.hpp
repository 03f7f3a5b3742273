#pragma once

#include <cstdint>
#include <vector>

#include "hostapi/Export.hpp"
#include "resultdetail/ResultDetail.hpp"

namespace edittimecheck {

class CheckBase;

/// The violations of one walk, each remembered with the check that made it.
class KXHOST_API ResultCollection {
public:
    struct Entry {
        resultdetail::ResultDetailPtr result;
        std::int32_t checkType;
        CheckBase* producer;  // the check whose checkBlock added it; null if none
    };

    virtual ~ResultCollection();

    virtual void addToResultCollection(resultdetail::ResultDetailPtr result, std::int32_t checkType);

    /// The check being driven; records added from now on are tagged with it.
    void setProducer(CheckBase* producer) noexcept { producer_ = producer; }
    const std::vector<Entry>& entries() const noexcept { return entries_; }
    void clear() noexcept { entries_.clear(); }

private:
    std::vector<Entry> entries_;
    CheckBase* producer_ = nullptr;
};

}  // namespace edittimecheck
