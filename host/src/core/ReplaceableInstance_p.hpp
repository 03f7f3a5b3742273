#pragma once

// The one holder of the runtime's process-wide services.

#include <memory>

namespace kxhost::detail {

/// The process-wide instance of a service that tests may replace. Never
/// destroyed, so objects from an unloaded bundle are not touched at exit.
template <class Service>
class ReplaceableInstance {
public:
    static Service& get() { return *slot(); }
    /// Puts `service` in place (a fresh default one for null); returns the one it replaces.
    static std::shared_ptr<Service> replace(std::shared_ptr<Service> service) {
        if (!service) service = std::make_shared<Service>();
        std::shared_ptr<Service> previous = std::move(slot());
        slot() = std::move(service);
        return previous;
    }

private:
    static std::shared_ptr<Service>& slot() {
        static auto* instance = new std::shared_ptr<Service>(std::make_shared<Service>());
        return *instance;
    }
};

}  // namespace kxhost::detail
