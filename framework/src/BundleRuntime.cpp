/*
 * Takes a bundle library from a file path to running components and back. install() checks the
 * file, reads its resource archive, validates the manifest against the archive's single folder,
 * and passes the results to a Bundle, whose start() opens the library and creates the declared
 * components. What start() achieves is recorded in LoadedLibrary, down to how far each component
 * got. stop() reads those records to undo the work in reverse, both at normal shutdown and when
 * start() fails halfway. getService() answers from the component list that start() fills and
 * stop() clears.
 */
#include "kxframework/BundleRuntime.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>
#include <utility>

#include "BundleArchive.hpp"
#include "BundleManifest.hpp"
#include "cppmicroservices/servicecomponent/ComponentContext.hpp"
#include "kxframework/JsonResource.hpp"
#include "cppmicroservices/servicecomponent/detail/ComponentInstance.hpp"

// The bundle context the runtime hands to a bundle's context hook. Bundles
// only store the pointer.
namespace cppmicroservices {
class BundleContextPrivate {
public:
    explicit BundleContextPrivate(const kxframework::Bundle& bundle) : bundle(&bundle) {}
    // Not owned. The context belongs to the bundle's own LoadedLibrary, which stop() frees before
    // the bundle's state goes away.
    const kxframework::Bundle* bundle;
};
}  // namespace cppmicroservices

namespace kxframework {

namespace {

using cppmicroservices::BundleContextPrivate;
using cppmicroservices::service::component::ComponentContext;
using cppmicroservices::service::component::detail::ComponentInstance;

using ContextSetter = void (*)(BundleContextPrivate*);
using NewInstanceFunction = ComponentInstance* (*)();
using DeleteInstanceFunction = void (*)(ComponentInstance*);

/// A component's context: its properties. This framework binds no
/// references, so there is never a service to locate.
class RuntimeComponentContext final : public ComponentContext {
public:
    // Copies the properties, so a component that keeps the shared context does not depend on the
    // manifest's map staying alive.
    explicit RuntimeComponentContext(const std::map<std::string, std::string>& properties)
        : properties_(properties.begin(), properties.end()) {}

    std::unordered_map<std::string, std::string> GetProperties() const override { return properties_; }
    std::shared_ptr<void> LocateService(const std::string&, const std::string&) const override { return {}; }
    std::vector<std::shared_ptr<void>> LocateServices(const std::string&, const std::string&) const override {
        return {};
    }

private:
    std::unordered_map<std::string, std::string> properties_;
};

// dlerror() gives null when no error is pending, and a std::string must not be built from null.
// Reading the error also clears it, so call this once per failure.
std::string lastLoaderError() {
    const char* error = dlerror();
    return error ? error : "unknown reason";
}

/// Refuses files that cannot be a bundle library before anything reads them.
void checkLibraryFile(const std::string& bundleFile) {
    namespace fs = std::filesystem;
    // With an error_code a failing query yields a status to test instead of a filesystem_error, so
    // the caller still gets a BundleError.
    std::error_code error;
    const auto status = fs::status(bundleFile, error);
    if (!fs::exists(status)) throw BundleError(bundleFile, "no such file");
    if (fs::is_directory(status)) throw BundleError(bundleFile, "is a folder, not a bundle library");
    std::ifstream in(bundleFile, std::ios::binary);
    if (!in) throw BundleError(bundleFile, "cannot be read");
#if defined(__ELF__)
    char magic[4] = {};
    in.read(magic, sizeof magic);
    // The count is tested first: a file of two bytes gives a gcount of 2 and is refused whatever
    // those bytes are.
    if (in.gcount() != sizeof magic || magic[0] != '\x7f' || magic[1] != 'E' || magic[2] != 'L' || magic[3] != 'F')
        throw BundleError(bundleFile, "is not a shared library (it has no ELF header)");
#endif
}

/// The opened library of a started bundle: the context handed to it and the
/// component instances it made, in the order they were made.
struct LoadedLibrary {
    struct Instance {
        std::string name;
        ComponentInstance* instance = nullptr;
        DeleteInstanceFunction deleteInstance = nullptr;
        // Set only once BindReferences has returned, as active is for Activate; stop() undoes just
        // the steps whose flag is set.
        bool bound = false;
        bool active = false;
        cppmicroservices::InterfaceMapPtr services;
    };

    void* library = nullptr;
    ContextSetter setContext = nullptr;
    std::unique_ptr<BundleContextPrivate> context;
    std::vector<Instance> instances;
};

}  // namespace

struct Bundle::State {
    /// A started component: what the manifest declares of it and what its instance offers.
    struct Component {
        // Points into the manifest of the same State, so manifest.components must not be changed
        // while components are listed.
        const ComponentDescription* description;
        cppmicroservices::InterfaceMapPtr services;
    };

    State(std::string location, BundleArchive resources, BundleManifest manifest)
        : location(std::move(location)), resources(std::move(resources)), manifest(std::move(manifest)) {}

    std::string location;
    BundleArchive resources;
    BundleManifest manifest;
    std::vector<Component> components;
    // Null means stopped, which is what stop() tests. Destroying this object does not close the
    // library; only stop() calls dlclose.
    std::unique_ptr<LoadedLibrary> loaded;  // while started
};

Bundle::Bundle(std::unique_ptr<State> state) : state_(std::move(state)) {}

Bundle::~Bundle() { stop(); }

const std::string& Bundle::location() const noexcept { return state_->location; }
const std::string& Bundle::symbolicName() const noexcept { return state_->manifest.symbolicName; }
const BundleManifest& Bundle::manifest() const noexcept { return state_->manifest; }
const BundleArchive& Bundle::resources() const noexcept { return state_->resources; }

// Paths are relative to the bundle's folder: for a bundle named "demo", "a/b.json" looks up
// "demo/a/b.json". A folder gives null just as a missing entry does.
const std::string* Bundle::resource(const std::string& path) const noexcept {
    try {
        const ResourceEntry* entry = state_->resources.find(symbolicName() + "/" + path);
        return entry && !entry->isFolder ? &entry->data : nullptr;
    } catch (...) {
        return nullptr;  // the name could not be formed: no such resource
    }
}

// Goes by the interfaces the manifest declares, so one that an instance offers without declaring
// is not found. When two components declare the same interface, the first in manifest order
// answers. A stopped bundle has an empty list and gives an empty pointer.
std::shared_ptr<void> Bundle::getService(const std::string& interfaceId) const {
    for (const auto& component : state_->components) {
        const auto& declared = component.description->interfaces;
        if (std::find(declared.begin(), declared.end(), interfaceId) != declared.end())
            return cppmicroservices::ExtractInterface(component.services, interfaceId);
    }
    return {};
}

void Bundle::start() {
    state_->loaded = std::make_unique<LoadedLibrary>();
    LoadedLibrary& loaded = *state_->loaded;
    const std::string& location = state_->location;
    try {
        // A name without a slash would send the loader searching the library path.
        const std::string path = std::filesystem::absolute(location).string();
        // Clears any error left by an earlier loader call, so that the message below belongs to
        // this dlopen.
        dlerror();
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later, so bundles may export equal names. RTLD_LAZY puts off resolving functions until
        // they are first called.
        loaded.library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!loaded.library) throw BundleError(location, "cannot be loaded: " + lastLoaderError());

        const std::string setterName = "_us_set_bundle_context_instance_" + symbolicName();
        loaded.setContext = reinterpret_cast<ContextSetter>(dlsym(loaded.library, setterName.c_str()));
        // The hook is optional, unlike the component entry points below. It runs before any
        // instance is made, so component code can already rely on the stored context.
        if (loaded.setContext) {
            loaded.context = std::make_unique<BundleContextPrivate>(*this);
            loaded.setContext(loaded.context.get());
        }

        for (const auto& description : state_->manifest.components) {
            const std::string& name = description.name;
            const std::string label = "component \"" + name + "\": ";
            auto resolve = [&](const std::string& symbol) {
                void* address = dlsym(loaded.library, symbol.c_str());
                if (!address) throw BundleError(location, label + "the library exports no entry point " + symbol);
                return address;
            };
            auto newInstance = reinterpret_cast<NewInstanceFunction>(resolve("NewInstance_" + name));
            // Both entry points are resolved before the first is called, so a library lacking
            // DeleteInstance fails before there is an instance nobody could delete.
            auto deleteInstance = reinterpret_cast<DeleteInstanceFunction>(resolve("DeleteInstance_" + name));

            // Every step of the component's code may throw; say which one failed.
            auto step = [&](const char* what, auto&& action) {
                try {
                    action();
                } catch (const BundleError&) {
                    // Already names a bundle file, so it passes through without a second prefix.
                    throw;
                } catch (const std::exception& error) {
                    // The text is copied into a new error here because the exception's class may
                    // live in the library, which the outer handler closes before it rethrows.
                    throw BundleError(location, label + what + " failed: " + error.what());
                } catch (...) {
                    throw BundleError(location, label + what + " failed with an unknown exception");
                }
            };

            LoadedLibrary::Instance record;
            record.name = name;
            record.deleteInstance = deleteInstance;
            step("NewInstance", [&] { record.instance = newInstance(); });
            if (!record.instance) throw BundleError(location, label + "NewInstance_" + name + " returned no instance");
            // Recorded before any further component code runs, so a failure in the steps below
            // still lets stop() delete the instance. The reference taken next holds for this pass
            // only, as a later push_back may move the records.
            loaded.instances.push_back(record);
            auto& instance = loaded.instances.back();

            auto context = std::make_shared<RuntimeComponentContext>(description.properties);
            step("CreateInstance", [&] { instance.instance->CreateInstance(context); });
            step("BindReferences", [&] { instance.instance->BindReferences(context); });
            instance.bound = true;
            step("Activate", [&] { instance.instance->Activate(); });
            // If Activate throws, bound is true and active is still false, so stop() calls
            // UnbindReferences but not Deactivate.
            instance.active = true;
            step("GetInterfaceMap", [&] { instance.services = instance.instance->GetInterfaceMap(); });

            for (const auto& interfaceId : description.interfaces) {
                if (!cppmicroservices::ExtractInterface(instance.services, interfaceId)) {
                    std::string offered;
                    if (instance.services)
                        for (const auto& entry : *instance.services)
                            offered += (offered.empty() ? "" : ", ") + entry.first;
                    throw BundleError(location, label + "declares the interface " + interfaceId +
                                                    " but its instance does not provide it (it provides: " +
                                                    (offered.empty() ? "nothing" : offered) + ")");
                }
            }
            // Listed only after every declared interface was found, so getService() cannot reach a
            // component while it is still starting.
            state_->components.push_back(State::Component{&description, instance.services});
        }
    } catch (...) {
        // Also takes down the components that started before the failing one: a bundle runs whole
        // or not at all.
        stop();
        throw;
    }
}

void Bundle::stop() noexcept {
    // Makes a second call harmless: uninstall() stops the bundle, and its destructor then calls
    // stop() again.
    if (!state_->loaded) return;
    LoadedLibrary& loaded = *state_->loaded;
    // Goes first, so getService() finds nothing during teardown and these references to the
    // interface maps are dropped while the library is open.
    state_->components.clear();
    auto& instances = loaded.instances;
    // Last made, first stopped: with components A then B, B is deactivated, unbound and deleted
    // before A is touched.
    for (auto instance = instances.rbegin(); instance != instances.rend(); ++instance) {
        // Stopping goes on whatever a component's code throws: the library closes in any case.
        try {
            if (instance->active) instance->instance->Deactivate();
        } catch (...) {
        }
        try {
            if (instance->bound) instance->instance->UnbindReferences();
        } catch (...) {
        }
        // Released before the instance is deleted and the library closed, since the map's contents
        // may need code from either.
        instance->services.reset();
        instance->deleteInstance(instance->instance);
    }
    instances.clear();
    // Comes after the deletions, so component destructors still see the context, and before
    // dlclose, because the hook is itself code in the library. The context object is freed last,
    // when the state is reset.
    if (loaded.setContext && loaded.context) loaded.setContext(nullptr);
    if (loaded.library) dlclose(loaded.library);
    state_->loaded.reset();
}

BundleRuntime::BundleRuntime() = default;

// Uninstalls from newest to oldest. Each call erases the last entry, which is what ends the loop.
BundleRuntime::~BundleRuntime() {
    while (!bundles_.empty()) uninstall(*bundles_.back());
}

Bundle& BundleRuntime::install(const std::string& bundleFile) {
    checkLibraryFile(bundleFile);
    BundleArchive resources(bundleFile);

    const auto folders = resources.topLevelFolders();
    if (folders.empty()) throw BundleError(bundleFile, "its resource archive holds no bundle folder");
    if (folders.size() > 1) {
        std::string names;
        for (const auto& folder : folders) names += (names.empty() ? "" : ", ") + folder;
        throw BundleError(bundleFile, "its resource archive holds several top-level folders (" + names +
                                          "); a bundle has one, named after its symbolic name");
    }
    const std::string& folder = folders.front();
    const ResourceEntry* manifestEntry = resources.find(folder + "/manifest.json");
    if (!manifestEntry || manifestEntry->isFolder)
        throw BundleError(bundleFile, "has no manifest: " + folder + "/manifest.json is missing from its resource archive");

    BundleManifest manifest = BundleManifest::parse(manifestEntry->data, bundleFile);
    // resource() builds its paths from the symbolic name, so with folder "demo" and name "demo2"
    // every lookup would miss.
    if (manifest.symbolicName != folder)
        throw JsonResourceReader(bundleFile, "manifest.json")
            .keyError(memberPath({}, "bundle.symbolic_name"),
                      "is \"" + manifest.symbolicName + "\" but the resource folder is \"" + folder + "\"; they must be equal");
    // Checked before the new library is opened, so a duplicate runs none of its code and the
    // installed bundle stays as it was.
    for (const auto& installed : bundles_)
        if (installed->symbolicName() == manifest.symbolicName)
            throw BundleError(bundleFile, "a bundle named " + manifest.symbolicName + " is already installed (from " +
                                              installed->location() + ")");

    std::unique_ptr<Bundle> bundle(
        new Bundle(std::make_unique<Bundle::State>(bundleFile, std::move(resources), std::move(manifest))));
    // Started before it joins the list: if this throws, the unique_ptr destroys the bundle and
    // bundles_ is unchanged.
    bundle->start();
    bundles_.push_back(std::move(bundle));
    return *bundles_.back();
}

// Finds the bundle by address and ignores one this runtime does not hold. On success the Bundle is
// destroyed, so the caller's reference is dead afterwards.
void BundleRuntime::uninstall(Bundle& bundle) noexcept {
    auto found = std::find_if(bundles_.begin(), bundles_.end(), [&](const auto& held) { return held.get() == &bundle; });
    if (found == bundles_.end()) return;
    (*found)->stop();
    bundles_.erase(found);
}

}  // namespace kxframework
