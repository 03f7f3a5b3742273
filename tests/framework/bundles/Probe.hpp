#pragma once

// The service interface of the framework's test bundles.

#include <string>
#include <vector>

namespace kxtest {

class Probe {
public:
    virtual ~Probe() = default;
    /// A property of the component, as its context gave it at activation.
    virtual std::string property(const std::string& name) const = 0;
    /// Whether the framework handed the bundle its context.
    virtual bool hasBundleContext() const = 0;
    /// From now on, lifecycle events go to `log`; those so far are copied there.
    virtual void attachLog(std::vector<std::string>* log) = 0;
};

}  // namespace kxtest
