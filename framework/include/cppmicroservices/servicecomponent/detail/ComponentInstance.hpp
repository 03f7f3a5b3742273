#pragma once

// The framework's view of one component instance. The operations and their
// order are the framework's binary interface with bundles: do not reorder.

#include <memory>
#include <string>

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/servicecomponent/ComponentContext.hpp"

namespace cppmicroservices::service::component::detail {

class ComponentInstance {
public:
    virtual ~ComponentInstance() noexcept = default;

    /// Makes the implementation object.
    virtual void CreateInstance(const std::shared_ptr<ComponentContext>& context) = 0;
    virtual void BindReferences(const std::shared_ptr<ComponentContext>& context) = 0;
    virtual void UnbindReferences() = 0;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void Modified() = 0;
    virtual void InvokeUnbindMethod(const std::string& referenceName, std::shared_ptr<void> service) = 0;
    virtual void InvokeBindMethod(const std::string& referenceName, std::shared_ptr<void> service) = 0;
    /// Interface ID → the implementation object as that interface.
    virtual InterfaceMapPtr GetInterfaceMap() = 0;
    virtual bool DoesModifiedMethodExist() = 0;
};

}  // namespace cppmicroservices::service::component::detail
