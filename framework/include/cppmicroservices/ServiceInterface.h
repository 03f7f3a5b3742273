#pragma once

// Service interfaces and the map from interface ID to service object.

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#if defined(__GNUC__) || defined(__clang__)
#  include <cxxabi.h>
#endif

#include "cppmicroservices/GlobalConfig.h"

namespace cppmicroservices {

namespace detail {

/// The readable name of a type ("DA::OnDemandService"), as the compiler's ABI
/// spells it; the mangled name where the ABI cannot demangle.
inline std::string demangledTypeName(const std::type_info& type) {
#if defined(__GNUC__) || defined(__clang__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    if (status == 0 && name) return name.get();
#endif
    return type.name();
}

}  // namespace detail

/// Interface ID → service object (pointing at that interface's subobject).
using InterfaceMap = std::unordered_map<std::string, std::shared_ptr<void>>;
using InterfaceMapPtr = std::shared_ptr<InterfaceMap>;
using InterfaceMapConstPtr = std::shared_ptr<const InterfaceMap>;

}  // namespace cppmicroservices

/// The ID under which a service interface is known: the demangled type name,
/// unless CPPMICROSERVICES_DECLARE_SERVICE_INTERFACE gives it another.
template <class T>
std::string us_service_interface_iid() {
    return cppmicroservices::detail::demangledTypeName(typeid(T));
}

/// Gives a service interface a fixed ID. Use at global scope.
#define CPPMICROSERVICES_DECLARE_SERVICE_INTERFACE(_service_interface_type, _service_interface_id) \
    template <>                                                                                    \
    inline std::string us_service_interface_iid<_service_interface_type>() {                      \
        return _service_interface_id;                                                              \
    }

namespace cppmicroservices {

/// Builds the interface map of an implementation object for the interfaces
/// it offers: MakeInterfaceMap<I1, I2>(object) converts to InterfaceMapPtr.
template <class... Interfaces>
class MakeInterfaceMap {
public:
    template <class Impl>
    explicit MakeInterfaceMap(const std::shared_ptr<Impl>& impl) : map_(std::make_shared<InterfaceMap>()) {
        static_assert(sizeof...(Interfaces) > 0, "MakeInterfaceMap needs at least one interface");
        static_assert((std::is_base_of_v<Interfaces, Impl> && ...),
                      "the implementation object must derive from every interface it offers");
        if (impl) (insert<Interfaces>(impl), ...);
    }

    operator InterfaceMapPtr() const { return map_; }
    operator InterfaceMapConstPtr() const { return map_; }

private:
    template <class Interface, class Impl>
    void insert(const std::shared_ptr<Impl>& impl) {
        // The stored pointer addresses the interface's subobject, so a reader
        // may static_cast it back to Interface*.
        (*map_)[us_service_interface_iid<Interface>()] = std::static_pointer_cast<Interface>(impl);
    }

    InterfaceMapPtr map_;
};

/// The service object registered under an interface ID; empty when absent.
inline std::shared_ptr<void> ExtractInterface(const InterfaceMapConstPtr& map, const std::string& interfaceId) {
    if (!map) return {};
    auto found = map->find(interfaceId);
    return found == map->end() ? std::shared_ptr<void>() : found->second;
}

/// The service object of interface T; empty when absent.
template <class T>
std::shared_ptr<T> ExtractInterface(const InterfaceMapConstPtr& map) {
    return std::static_pointer_cast<T>(ExtractInterface(map, us_service_interface_iid<T>()));
}

}  // namespace cppmicroservices
