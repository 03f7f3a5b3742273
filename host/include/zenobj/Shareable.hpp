#pragma once

// The host object system's shareable objects: handed out in Boost shared
// pointers, which also seed their shared-from-this link.

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include "hostapi/Export.hpp"

namespace zenobj::factory::full {

class KXHOST_API Wrappable : public boost::enable_shared_from_this<Wrappable> {
public:
    virtual ~Wrappable();
};

class KXHOST_API Shareable : public Wrappable {
public:
    ~Shareable() override;
};

}  // namespace zenobj::factory::full
