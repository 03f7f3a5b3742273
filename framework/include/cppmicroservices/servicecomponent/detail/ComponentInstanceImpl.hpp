/*
 * Carries one object of T through its life as a component. CreateInstance must come first: it
 * stores the context and builds the object, and the binding, lifecycle and interface-map calls
 * then work on that stored pair. Services reach T by two routes, as constructor arguments looked
 * up by reference name or later through the binders. Which constructor call, lifecycle methods and
 * interfaces apply is settled at compile time from T and the template arguments.
 */
#pragma once

// The generic component instance: one implementation class T offering the
// interfaces of InterfaceTuple, optionally constructed with injected
// references. Bundles export factories that create one of these.

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/servicecomponent/ComponentContext.hpp"
#include "cppmicroservices/servicecomponent/detail/Binders.hpp"
#include "cppmicroservices/servicecomponent/detail/ComponentInstance.hpp"

namespace cppmicroservices::service::component::detail {

namespace traits {

using ContextPtr = std::shared_ptr<ComponentContext>;

// Which lifecycle methods an implementation class has, found at compile time.
// Each may take the component context or nothing.
#define KX_DETECT_LIFECYCLE_METHOD(Method)                                                                   \
    template <class T, class = void>                                                                         \
    struct Has##Method##WithContext : std::false_type {};                                                   \
    template <class T>                                                                                       \
    struct Has##Method##WithContext<T, std::void_t<decltype(std::declval<T&>().Method(std::declval<const ContextPtr&>()))>> \
        : std::true_type {};                                                                                 \
    template <class T, class = void>                                                                         \
    struct Has##Method##Plain : std::false_type {};                                                         \
    template <class T>                                                                                       \
    struct Has##Method##Plain<T, std::void_t<decltype(std::declval<T&>().Method())>> : std::true_type {};  \
    template <class T>                                                                                       \
    inline constexpr bool has##Method = Has##Method##WithContext<T>::value || Has##Method##Plain<T>::value; \
    template <class T>                                                                                       \
    void call##Method(T& object, const ContextPtr& context) {                                               \
        if constexpr (Has##Method##WithContext<T>::value)                                                   \
            object.Method(context);                                                                          \
        else if constexpr (Has##Method##Plain<T>::value)                                                    \
            object.Method();                                                                                 \
        else                                                                                                 \
            (void)object, (void)context;                                                                     \
    }

// Each line generates the detectors, hasX and callX for one method name. If T accepts both forms,
// the one taking the context wins; if it has neither, callX does nothing. An inaccessible method,
// such as a private one, counts as absent rather than failing to compile.
KX_DETECT_LIFECYCLE_METHOD(Activate)
KX_DETECT_LIFECYCLE_METHOD(Deactivate)
KX_DETECT_LIFECYCLE_METHOD(Modified)

#undef KX_DETECT_LIFECYCLE_METHOD

}  // namespace traits

template <class T, class InterfaceTuple = std::tuple<>, class... CtorInjectedRefs>
class ComponentInstanceImpl final : public ComponentInstance {
public:
    using ReferenceNames = std::array<std::string, sizeof...(CtorInjectedRefs)>;
    using Binders = std::vector<std::shared_ptr<Binder<T>>>;

    /// `referenceNames` name the references whose services the constructor of
    /// T receives, in the order of CtorInjectedRefs; `binders` bind the others.
    explicit ComponentInstanceImpl(const ReferenceNames& referenceNames = {}, const Binders& binders = {})
        : referenceNames_(referenceNames), binders_(binders) {}

    // Runs neither Deactivate nor UnbindReferences, so the owner must call them beforehand.
    ~ComponentInstanceImpl() noexcept override = default;

    void CreateInstance(const std::shared_ptr<ComponentContext>& context) override {
        // Kept because UnbindReferences and the lifecycle calls receive no context of their own.
        context_ = context;
        object_ = construct(context, std::index_sequence_for<CtorInjectedRefs...>{});
    }

    void BindReferences(const std::shared_ptr<ComponentContext>& context) override {
        // Binders run in the order given to the constructor. The object is demanded inside the
        // loop, so an instance without binders passes even before CreateInstance.
        for (const auto& binder : binders_) binder->Bind(context, requireObject());
    }

    void UnbindReferences() override {
        // Reverse order, so the reference bound last is released first, while those bound before
        // it are still in place.
        for (auto binder = binders_.rbegin(); binder != binders_.rend(); ++binder)
            (*binder)->UnBind(context_, requireObject());
    }

    void Activate() override { traits::callActivate(*requireObject(), context_); }
    void Deactivate() override { traits::callDeactivate(*requireObject(), context_); }
    void Modified() override { traits::callModified(*requireObject(), context_); }

    void InvokeUnbindMethod(const std::string& referenceName, std::shared_ptr<void> service) override {
        // An unknown reference name throws std::out_of_range. That includes a constructor-injected
        // reference unless a binder for it was passed as well.
        binderFor(referenceName).UnbindService(service, requireObject());
    }

    void InvokeBindMethod(const std::string& referenceName, std::shared_ptr<void> service) override {
        binderFor(referenceName).BindService(service, requireObject());
    }

    // The null pointer is never dereferenced; its type alone lets interfaceMap deduce the
    // interface list from the tuple.
    InterfaceMapPtr GetInterfaceMap() override { return interfaceMap(static_cast<InterfaceTuple*>(nullptr)); }

    // Depends on T alone, so it may be asked before CreateInstance.
    bool DoesModifiedMethodExist() override { return traits::hasModified<T>; }

    /// The implementation object; null before CreateInstance.
    std::shared_ptr<T> GetInstance() const { return object_; }

private:
    template <std::size_t... Index>
    std::shared_ptr<T> construct(const std::shared_ptr<ComponentContext>& context, std::index_sequence<Index...>) {
        if constexpr (sizeof...(Index) == 0) {
            (void)context;
            return std::make_shared<T>();  // one allocation for object and count
        } else {
            // Both packs expand in step: with two injected references, the first type is located
            // under referenceNames_[0] and the second under referenceNames_[1]. A reference
            // without a service yields an empty pointer, which the constructor of T must accept.
            return std::make_shared<T>(context->template LocateService<CtorInjectedRefs>(referenceNames_[Index])...);
        }
    }

    template <class... Interfaces>
    InterfaceMapPtr interfaceMap(std::tuple<Interfaces...>*) {
        // MakeInterfaceMap rejects an empty list at compile time, so a component without
        // interfaces gets an empty map, not a null one, and needs no object. Otherwise the entries
        // share ownership and keep the object alive while the map exists.
        if constexpr (sizeof...(Interfaces) == 0)
            return std::make_shared<InterfaceMap>();
        else
            return MakeInterfaceMap<Interfaces...>(requireObject());
    }

    const std::shared_ptr<T>& requireObject() const {
        // Turns a call made too early into an exception instead of a null dereference.
        if (!object_) throw std::logic_error("component instance used before CreateInstance");
        return object_;
    }

    Binder<T>& binderFor(const std::string& referenceName) const {
        // If two binders carry the same reference name, only the first is found here, whereas
        // BindReferences runs both.
        for (const auto& binder : binders_)
            if (binder->GetReferenceName() == referenceName) return *binder;
        throw std::out_of_range("the component has no reference named \"" + referenceName + "\"");
    }

    ReferenceNames referenceNames_;
    Binders binders_;
    std::shared_ptr<ComponentContext> context_;
    std::shared_ptr<T> object_;
};

}  // namespace cppmicroservices::service::component::detail
