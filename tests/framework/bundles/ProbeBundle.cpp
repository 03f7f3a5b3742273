// A test bundle: one component, kxtest::ProbeImpl, offering kxtest::Probe.
// Built several times with different manifests for the framework's tests.

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "bundles/Probe.hpp"
#include "cppmicroservices/BundleInitialization.h"
#include "cppmicroservices/servicecomponent/detail/ComponentInstanceImpl.hpp"

using cppmicroservices::service::component::ComponentContext;
using cppmicroservices::service::component::detail::ComponentInstance;
using cppmicroservices::service::component::detail::ComponentInstanceImpl;

// Offers one component that records its own lifecycle, so that a test can see which steps ran and
// in what order. The exported functions at the end create and delete the instance, whose wrapper
// ties ProbeImpl to the Probe interface. Events stay in the object until a log is attached and go
// to that log afterwards.
CPPMICROSERVICES_INITIALIZE_BUNDLE

namespace kxtest {

class ProbeImpl final : public Probe {
public:
    ProbeImpl() { record("constructed"); }
    // Writes through the attached log, which must therefore outlive the component.
    ~ProbeImpl() override { record("destroyed"); }

    void Activate(const std::shared_ptr<ComponentContext>& context) {
        properties_ = context->GetProperties();
        record("Activate");
        // The event is recorded before the throw, so a refused activation shows too. Without a
        // "fail" property, operator[] adds an empty one and nothing is thrown.
        if (properties_["fail"] == "Activate") throw std::runtime_error("activation refused by its properties");
    }
    void Deactivate() { record("Deactivate"); }

    std::string property(const std::string& name) const override {
        auto found = properties_.find(name);
        return found == properties_.end() ? std::string() : found->second;
    }
    bool hasBundleContext() const override { return US_CTX_INS(US_BUNDLE_NAME).load() != nullptr; }
    void attachLog(std::vector<std::string>* log) override {
        // The history is copied before the switch, which keeps the log in order; it is not
        // cleared, so a second log gets the same early events.
        log->insert(log->end(), history_.begin(), history_.end());
        log_ = log;
    }

private:
    void record(const char* event) {
        if (log_)
            log_->push_back(event);
        else
            history_.push_back(event);
    }

    std::unordered_map<std::string, std::string> properties_;
    std::vector<std::string> history_;
    std::vector<std::string>* log_ = nullptr;
};

}  // namespace kxtest

extern "C" US_ABI_EXPORT ComponentInstance* NewInstance_kxtest_ProbeImpl() {
    // If the memory for the instance cannot be had, the result is null.
    return new (std::nothrow) ComponentInstanceImpl<kxtest::ProbeImpl, std::tuple<kxtest::Probe>>();
}

extern "C" US_ABI_EXPORT void DeleteInstance_kxtest_ProbeImpl(ComponentInstance* instance) { delete instance; }
