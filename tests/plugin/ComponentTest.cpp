/*
 * Takes the plug-in's component through its life by hand, from the exported factory function to
 * the exported delete function. The instance is created, bound and activated on a context that
 * offers nothing; its one service is then fetched from the interface map and triggered, which
 * fills the shared CheckManager. The registrations are emptied before and after the trigger, and
 * the instance is torn down in the reverse order of its start.
 */
#include <gtest/gtest.h>

#include <set>
#include <typeinfo>

#include "DA/OnDemandService.hpp"
#include "cppmicroservices/ServiceInterface.h"
#include "cppmicroservices/servicecomponent/ComponentContext.hpp"
#include "cppmicroservices/servicecomponent/detail/ComponentInstance.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxhost/Managers.hpp"
#include "plugin/RegistrationTable.hpp"
#include "support/PackageRoot.hpp"
#include "support/PluginLibrary.hpp"

namespace {

using cppmicroservices::ExtractInterface;
using cppmicroservices::service::component::ComponentContext;
using cppmicroservices::service::component::detail::ComponentInstance;

// Hands out no properties and null services, so the component has to come up without any
// reference.
class EmptyContext final : public ComponentContext {
public:
    std::unordered_map<std::string, std::string> GetProperties() const override { return {}; }
    std::shared_ptr<void> LocateService(const std::string&, const std::string&) const override { return {}; }
    std::vector<std::shared_ptr<void>> LocateServices(const std::string&, const std::string&) const override {
        return {};
    }
};

TEST(PluginComponent, NewInstanceAndDeleteInstanceRoundTrip) {
    kxtest::PluginLibrary plugin;
    auto* newInstance = plugin.function<ComponentInstance*()>("NewInstance_vkcheck_edittime_orvik_impl");
    auto* deleteInstance = plugin.function<void(ComponentInstance*)>("DeleteInstance_vkcheck_edittime_orvik_impl");
    ASSERT_NE(newInstance, nullptr);
    ASSERT_NE(deleteInstance, nullptr);

    ComponentInstance* instance = newInstance();
    ASSERT_NE(instance, nullptr);
    auto context = std::make_shared<EmptyContext>();
    instance->CreateInstance(context);
    instance->BindReferences(context);
    instance->Activate();
    EXPECT_FALSE(instance->DoesModifiedMethodExist());

    {
        // Held in an inner scope so that map and service are released before the instance is
        // deleted.
        auto services = instance->GetInterfaceMap();
        ASSERT_NE(services, nullptr);
        std::set<std::string> ids;
        for (const auto& entry : *services) ids.insert(entry.first);
        EXPECT_EQ(ids, std::set<std::string>{"DA::OnDemandService"});

        auto service = std::static_pointer_cast<DA::OnDemandService>(ExtractInterface(services, "DA::OnDemandService"));
        ASSERT_NE(service, nullptr);
        // The type name as the Itanium C++ ABI encodes it, with its length in front:
        // vkcheck_edittime_orvik_impl has 27 characters.
        EXPECT_STREQ(typeid(*service).name(), "27vkcheck_edittime_orvik_impl");

        // The service object is the component: triggering it registers the checks.
        kxtest::PackageRoot root;
        root.installPackage();
        auto& manager = edittimecheck::CheckManager::getInstance();
        // Starts from none, so the count below is this trigger's alone.
        kxhost::clearRegistrations(manager);
        service->runOnDemand();
        EXPECT_EQ(manager.registrations().size(), kRegistrationTableSize);
        kxhost::clearRegistrations(manager);  // the checks' code lives in the plug-in
    }

    instance->Deactivate();
    instance->UnbindReferences();
    deleteInstance(instance);
    deleteInstance(nullptr);  // ignored
}

}  // namespace
