#pragma once

// Binders connect a component's references to its implementation object.

#include <memory>
#include <string>
#include <utility>

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/servicecomponent/ComponentContext.hpp"

namespace cppmicroservices::service::component::detail {

/// Binds the services of one named reference to implementation objects of T.
template <class T>
class Binder {
public:
    Binder(std::string referenceName, std::string interfaceId)
        : referenceName_(std::move(referenceName)), interfaceId_(std::move(interfaceId)) {}
    virtual ~Binder() noexcept = default;

    const std::string& GetReferenceName() const noexcept { return referenceName_; }
    const std::string& GetInterfaceId() const noexcept { return interfaceId_; }

    /// Hands the reference's services, found through the context, to the object.
    virtual void Bind(const std::shared_ptr<ComponentContext>& context, const std::shared_ptr<T>& object) = 0;
    /// Takes the reference's services away from the object.
    virtual void UnBind(const std::shared_ptr<ComponentContext>& context, const std::shared_ptr<T>& object) = 0;
    /// Hands one service that appeared to the object.
    virtual void BindService(const std::shared_ptr<void>& service, const std::shared_ptr<T>& object) = 0;
    /// Takes one service that went away from the object.
    virtual void UnbindService(const std::shared_ptr<void>& service, const std::shared_ptr<T>& object) = 0;

private:
    std::string referenceName_;
    std::string interfaceId_;
};

/// A binder that calls a bind and an unbind member of T with the service
/// object of interface S.
template <class T, class S>
class MemberBinder final : public Binder<T> {
public:
    using Method = void (T::*)(const std::shared_ptr<S>&);

    MemberBinder(std::string referenceName, Method bind, Method unbind)
        : Binder<T>(std::move(referenceName), us_service_interface_iid<S>()), bind_(bind), unbind_(unbind) {}

    void Bind(const std::shared_ptr<ComponentContext>& context, const std::shared_ptr<T>& object) override {
        for (const auto& service : context->LocateServices(this->GetReferenceName(), this->GetInterfaceId()))
            BindService(service, object);
    }
    void UnBind(const std::shared_ptr<ComponentContext>& context, const std::shared_ptr<T>& object) override {
        for (const auto& service : context->LocateServices(this->GetReferenceName(), this->GetInterfaceId()))
            UnbindService(service, object);
    }
    void BindService(const std::shared_ptr<void>& service, const std::shared_ptr<T>& object) override {
        if (service && object) ((*object).*bind_)(std::static_pointer_cast<S>(service));
    }
    void UnbindService(const std::shared_ptr<void>& service, const std::shared_ptr<T>& object) override {
        if (service && object) ((*object).*unbind_)(std::static_pointer_cast<S>(service));
    }

private:
    Method bind_;
    Method unbind_;
};

}  // namespace cppmicroservices::service::component::detail
