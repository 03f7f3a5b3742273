/*
 * Drives ComponentInstanceImpl with small component classes and checks what each step does to
 * them. CreateInstance comes first and makes the object; binding, activation and the other steps
 * then act on it, and Activate and GetInterfaceMap throw without it. Some components write what
 * was called into one shared list, which the fixture empties before each test, while the test
 * context records which references were looked up.
 */
#include "cppmicroservices/servicecomponent/detail/ComponentInstanceImpl.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace {

using cppmicroservices::ExtractInterface;
using cppmicroservices::service::component::ComponentContext;
using cppmicroservices::service::component::detail::Binder;
using cppmicroservices::service::component::detail::ComponentInstanceImpl;
using cppmicroservices::service::component::detail::MemberBinder;

std::vector<std::string> events;

struct Service {
    virtual ~Service() = default;
    virtual int value() const = 0;
};
struct Greeter {
    virtual ~Greeter() = default;
};

struct Dependency {
    virtual ~Dependency() = default;
    int id = 7;
};

/// A context that offers one Dependency under every reference name.
class TestContext final : public ComponentContext {
public:
    std::unordered_map<std::string, std::string> GetProperties() const override { return {{"key", "value"}}; }
    std::shared_ptr<void> LocateService(const std::string& name, const std::string& type) const override {
        located.push_back(name + ":" + type);
        return dependency;
    }
    std::vector<std::shared_ptr<void>> LocateServices(const std::string& name, const std::string& type) const override {
        located.push_back(name + ":" + type);
        return {dependency};
    }

    std::shared_ptr<Dependency> dependency = std::make_shared<Dependency>();
    // Mutable because the lookup methods are const yet record each request as name:type.
    mutable std::vector<std::string> located;
};

/// Has every lifecycle method, some taking the context.
struct Full final : Service, Greeter {
    int value() const override { return 1; }
    // Takes the context, unlike Deactivate below, so both forms of a lifecycle method are covered.
    void Activate(const std::shared_ptr<ComponentContext>& context) {
        events.push_back("Activate " + context->GetProperties().at("key"));
    }
    void Deactivate() { events.push_back("Deactivate"); }
    void Modified(const std::shared_ptr<ComponentContext>&) { events.push_back("Modified"); }
    void bind(const std::shared_ptr<Dependency>& dependency) { events.push_back("bind " + std::to_string(dependency->id)); }
    void unbind(const std::shared_ptr<Dependency>& dependency) {
        events.push_back("unbind " + std::to_string(dependency->id));
    }
};

/// Has none. Counts the objects made by a plain new expression; those made
/// with the control block in one allocation (make_shared) bypass it.
struct Bare final : Service {
    int value() const override { return 2; }

    // A new expression for Bare picks this operator over the global one, so the counter shows
    // whether the object was allocated on its own. The memory comes from the global operator, and
    // the matching delete returns it there.
    static void* operator new(std::size_t size) {
        ++plainAllocations;
        return ::operator new(size);
    }
    static void operator delete(void* memory) noexcept { ::operator delete(memory); }
    static inline int plainAllocations = 0;
};

/// Receives its dependency in the constructor.
struct Injected final : Service {
    explicit Injected(std::shared_ptr<Dependency> dependency) : dependency(std::move(dependency)) {}
    // The value -1 marks a dependency that was not delivered, as against the 7 of a delivered one.
    int value() const override { return dependency ? dependency->id : -1; }
    std::shared_ptr<Dependency> dependency;
};

class ComponentInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { events.clear(); }
    std::shared_ptr<TestContext> context = std::make_shared<TestContext>();
};

TEST_F(ComponentInstanceTest, CreateInstanceMakesTheObjectInOneAllocation) {
    ComponentInstanceImpl<Bare, std::tuple<Service>> instance;
    // The counter is static and outlives a test, so it is reset before the measured step.
    Bare::plainAllocations = 0;
    instance.CreateInstance(context);
    ASSERT_NE(instance.GetInstance(), nullptr);
    EXPECT_EQ(Bare::plainAllocations, 0);
    EXPECT_EQ(instance.GetInstance()->value(), 2);
}

TEST_F(ComponentInstanceTest, LifecycleStepsCallTheMethodsTheClassHas) {
    ComponentInstanceImpl<Full, std::tuple<Service, Greeter>> instance;
    instance.CreateInstance(context);
    instance.Activate();
    instance.Modified();
    instance.Deactivate();
    // "value" is what the context gives for "key", which shows that Activate got the context
    // handed to CreateInstance.
    EXPECT_EQ(events, (std::vector<std::string>{"Activate value", "Modified", "Deactivate"}));
    EXPECT_TRUE(instance.DoesModifiedMethodExist());
}

TEST_F(ComponentInstanceTest, LifecycleStepsOfAClassWithoutMethodsDoNothing) {
    ComponentInstanceImpl<Bare, std::tuple<Service>> instance;
    instance.CreateInstance(context);
    EXPECT_NO_THROW(instance.Activate());
    EXPECT_NO_THROW(instance.Modified());
    EXPECT_NO_THROW(instance.Deactivate());
    EXPECT_FALSE(instance.DoesModifiedMethodExist());
    EXPECT_TRUE(events.empty());
}

TEST_F(ComponentInstanceTest, InterfaceMapHoldsEachInterfaceOfTheTuple) {
    ComponentInstanceImpl<Full, std::tuple<Service, Greeter>> instance;
    instance.CreateInstance(context);
    auto map = instance.GetInterfaceMap();
    ASSERT_EQ(map->size(), 2u);
    auto service = ExtractInterface(map, us_service_interface_iid<Service>());
    ASSERT_NE(service, nullptr);
    // The map holds untyped pointers, so this cast is right only if the stored address is that of
    // the Service base.
    EXPECT_EQ(static_cast<Service*>(service.get())->value(), 1);
    // Greeter is the second base of Full and may lie at another address than the object, so the
    // stored pointer must have been converted to Greeter before its type was dropped.
    EXPECT_EQ(ExtractInterface(map, us_service_interface_iid<Greeter>()).get(),
              static_cast<Greeter*>(instance.GetInstance().get()));
}

TEST_F(ComponentInstanceTest, NoInterfacesGiveAnEmptyMap) {
    ComponentInstanceImpl<Bare> instance;
    instance.CreateInstance(context);
    EXPECT_TRUE(instance.GetInterfaceMap()->empty());
}

TEST_F(ComponentInstanceTest, BindersBindAndUnbindReferences) {
    std::vector<std::shared_ptr<Binder<Full>>> binders{
        std::make_shared<MemberBinder<Full, Dependency>>("dependency", &Full::bind, &Full::unbind)};
    ComponentInstanceImpl<Full, std::tuple<Service>> instance({}, binders);
    instance.CreateInstance(context);
    instance.BindReferences(context);
    instance.UnbindReferences();
    instance.InvokeBindMethod("dependency", context->dependency);
    instance.InvokeUnbindMethod("dependency", context->dependency);
    // The first pair comes from BindReferences, which looks the service up in the context, and
    // UnbindReferences; the second comes from the calls that name the reference and are handed the
    // service.
    EXPECT_EQ(events, (std::vector<std::string>{"bind 7", "unbind 7", "bind 7", "unbind 7"}));
    EXPECT_EQ(context->located.front(), "dependency:" + us_service_interface_iid<Dependency>());
    // A name without a binder is an error, not a call that does nothing.
    EXPECT_THROW(instance.InvokeBindMethod("other", context->dependency), std::out_of_range);
}

TEST_F(ComponentInstanceTest, ConstructorInjectedReferencesComeFromTheContext) {
    // The name "needed" belongs to the constructor parameter of type Dependency, the third
    // template argument; the context is asked for it by that name.
    ComponentInstanceImpl<Injected, std::tuple<Service>, Dependency> instance({"needed"});
    instance.CreateInstance(context);
    EXPECT_EQ(instance.GetInstance()->value(), 7);
    EXPECT_EQ(context->located, (std::vector<std::string>{"needed:" + us_service_interface_iid<Dependency>()}));
}

TEST_F(ComponentInstanceTest, StepsBeforeCreateInstanceAreRefused) {
    ComponentInstanceImpl<Full, std::tuple<Service>> instance;
    // Asking for the object before it exists gives null, while the two steps below throw.
    EXPECT_EQ(instance.GetInstance(), nullptr);
    EXPECT_THROW(instance.Activate(), std::logic_error);
    EXPECT_THROW(instance.GetInterfaceMap(), std::logic_error);
}

}  // namespace
