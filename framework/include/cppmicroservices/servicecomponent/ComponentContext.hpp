#pragma once

// What the framework tells a component instance about its environment.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cppmicroservices/ServiceInterface.h"

namespace cppmicroservices::service::component {

/// The context of one activated component. The framework implements it.
class ComponentContext {
public:
    virtual ~ComponentContext() noexcept = default;

    /// The component's properties from its description: text values as they
    /// are, other values as their JSON text.
    virtual std::unordered_map<std::string, std::string> GetProperties() const = 0;

    /// The service bound to a reference, as an object of interface `interfaceId`;
    /// empty when the reference has none.
    virtual std::shared_ptr<void> LocateService(const std::string& referenceName,
                                                const std::string& interfaceId) const = 0;

    /// Every service bound to a reference.
    virtual std::vector<std::shared_ptr<void>> LocateServices(const std::string& referenceName,
                                                              const std::string& interfaceId) const = 0;

    template <class T>
    std::shared_ptr<T> LocateService(const std::string& referenceName) const {
        return std::static_pointer_cast<T>(LocateService(referenceName, us_service_interface_iid<T>()));
    }
};

}  // namespace cppmicroservices::service::component
