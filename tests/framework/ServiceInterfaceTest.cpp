/*
 * Checks the ids of service interfaces and the maps that lead from an id to an interface pointer.
 * An id is the type's name unless a declaration gives another; MakeInterfaceMap files an object
 * under the ids of the listed interfaces, and ExtractInterface finds it again by id or by type.
 */
#include "cppmicroservices/ServiceInterface.h"

#include <gtest/gtest.h>

#include "DA/OnDemandService.hpp"

namespace kxtest_iid {
struct Plain {
    virtual ~Plain() = default;
};
struct Named {
    virtual ~Named() = default;
};
struct First {
    virtual ~First() = default;
    int first = 1;
};
struct Second {
    virtual ~Second() = default;
    int second = 2;
};
// Both bases hold data and a virtual destructor, so they lie at different addresses and a pointer
// to the wrong one shows.
struct Both : First, Second {};
}  // namespace kxtest_iid

CPPMICROSERVICES_DECLARE_SERVICE_INTERFACE(kxtest_iid::Named, "org.example.Named/1.0")

namespace {

using cppmicroservices::ExtractInterface;
using cppmicroservices::InterfaceMap;
using cppmicroservices::InterfaceMapConstPtr;
using cppmicroservices::InterfaceMapPtr;
using cppmicroservices::MakeInterfaceMap;

TEST(ServiceInterface, IdIsTheDemangledTypeName) {
    EXPECT_EQ(us_service_interface_iid<DA::OnDemandService>(), "DA::OnDemandService");
    EXPECT_EQ(us_service_interface_iid<kxtest_iid::Plain>(), "kxtest_iid::Plain");
}

TEST(ServiceInterface, DeclaredIdReplacesTheTypeName) {
    EXPECT_EQ(us_service_interface_iid<kxtest_iid::Named>(), "org.example.Named/1.0");
}

TEST(ServiceInterface, InterfaceMapPointsAtEachInterfaceSubobject) {
    auto object = std::make_shared<kxtest_iid::Both>();
    InterfaceMapPtr map = MakeInterfaceMap<kxtest_iid::First, kxtest_iid::Second>(object);
    ASSERT_EQ(map->size(), 2u);
    // One owner is the local pointer, the other two are the map's entries.
    EXPECT_EQ(object.use_count(), 3);  // the map shares ownership of the object

    auto first = ExtractInterface(map, "kxtest_iid::First");
    auto second = ExtractInterface(map, "kxtest_iid::Second");
    EXPECT_EQ(first.get(), static_cast<kxtest_iid::First*>(object.get()));
    EXPECT_EQ(second.get(), static_cast<kxtest_iid::Second*>(object.get()));
    // The cast back is valid only because the entry holds the address of the Second part, not that
    // of the whole object.
    EXPECT_EQ(static_cast<kxtest_iid::Second*>(second.get())->second, 2);
    EXPECT_EQ(ExtractInterface<kxtest_iid::Second>(map)->second, 2);
}

TEST(ServiceInterface, ExtractInterfaceOfAnAbsentIdIsEmpty) {
    InterfaceMapPtr map = MakeInterfaceMap<kxtest_iid::First>(std::make_shared<kxtest_iid::Both>());
    // The object does implement Second, but only interfaces listed when the map was made can be
    // found.
    EXPECT_EQ(ExtractInterface(map, "kxtest_iid::Second"), nullptr);
    EXPECT_EQ(ExtractInterface(InterfaceMapConstPtr(), "kxtest_iid::First"), nullptr);
    EXPECT_EQ(ExtractInterface(std::make_shared<InterfaceMap>(), "kxtest_iid::First"), nullptr);
}

}  // namespace
