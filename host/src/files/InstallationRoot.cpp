// The installation root: what the runner sets and what the plug-in asks
// with svCorvexRoot (declared with the host's text utilities).

#include "kxhost/InstallationRoot.hpp"

#include <mutex>

#include "core/ReplaceableInstance_p.hpp"
#include "text/Text.hpp"

namespace kxhost {

namespace {

struct InstallationRoot {
    std::mutex mutex;
    std::string root;
};

InstallationRoot& installationRoot() { return detail::ReplaceableInstance<InstallationRoot>::get(); }

}  // namespace

void setInstallationRoot(const std::string& root) {
    InstallationRoot& current = installationRoot();
    std::lock_guard<std::mutex> lock(current.mutex);
    current.root = root;
}

}  // namespace kxhost

std::string svCorvexRoot() {
    kxhost::InstallationRoot& current = kxhost::installationRoot();
    std::lock_guard<std::mutex> lock(current.mutex);
    return current.root;
}
