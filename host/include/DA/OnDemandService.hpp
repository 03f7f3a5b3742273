#pragma once

#include "hostapi/Export.hpp"

namespace DA {

/// The service a plug-in component offers the host: one operation that the
/// host triggers when it wants the component to do its work.
class KXHOST_API OnDemandService {
public:
    virtual ~OnDemandService();
    virtual void runOnDemand() = 0;
};

}  // namespace DA
