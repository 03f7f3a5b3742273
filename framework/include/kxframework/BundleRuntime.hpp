#pragma once

// The framework runtime: installs bundle libraries, starts their components
// and hands out the service objects they offer.
//
// Service objects live in the bundle's code: release every one obtained from
// a bundle (and every object the bundle created, such as registered checks)
// before uninstalling it.

#include <memory>
#include <string>
#include <vector>

#include "cppmicroservices/ServiceInterface.h"
#include "kxframework/BundleError.hpp"
#include "kxframework/Export.hpp"

namespace kxframework {

// What the runtime reads from a bundle file. Their definitions are private to
// the framework (framework/src); only its own tests and fuzzers include them.
class BundleArchive;
struct BundleManifest;

/// One installed bundle with its started components.
class KXFRAMEWORK_API Bundle {
public:
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    /// The library file it was installed from.
    const std::string& location() const noexcept;
    const std::string& symbolicName() const noexcept;
    /// The manifest and the resource archive as the runtime read them.
    const BundleManifest& manifest() const noexcept;
    const BundleArchive& resources() const noexcept;
    /// The content of one file of the bundle's resource folder, by its path
    /// below the folder ("manifest.json"); null when the bundle ships none.
    const std::string* resource(const std::string& path) const noexcept;

    /// The service object that the first component declaring the interface
    /// offers; empty when none does.
    std::shared_ptr<void> getService(const std::string& interfaceId) const;

    template <class T>
    std::shared_ptr<T> getService() const {
        return std::static_pointer_cast<T>(getService(us_service_interface_iid<T>()));
    }

private:
    friend class BundleRuntime;
    struct State;

    explicit Bundle(std::unique_ptr<State> state);
    void start();
    void stop() noexcept;

    std::unique_ptr<State> state_;
};

class KXFRAMEWORK_API BundleRuntime {
public:
    BundleRuntime();
    /// Uninstalls every bundle, the last installed first.
    ~BundleRuntime();
    BundleRuntime(const BundleRuntime&) = delete;
    BundleRuntime& operator=(const BundleRuntime&) = delete;

    /// Reads the bundle's resources and manifest, loads the library, hands
    /// over the bundle context and starts every component. Any failure is a
    /// BundleError naming the file; nothing of the bundle stays loaded then.
    Bundle& install(const std::string& bundleFile);

    /// Stops the bundle's components, the last started first, and closes the library.
    void uninstall(Bundle& bundle) noexcept;

    const std::vector<std::unique_ptr<Bundle>>& bundles() const noexcept { return bundles_; }

private:
    std::vector<std::unique_ptr<Bundle>> bundles_;
};

}  // namespace kxframework
