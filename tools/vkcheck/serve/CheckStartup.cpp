#include "CheckStartup.hpp"

#include <stdexcept>
#include <utility>
#include <vector>

#include "DA/OnDemandService.hpp"
#include "Safeguards.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Managers.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::serve {

namespace {

[[noreturn]] void badParams(const std::string& message) { throw RpcError(rpc::kInvalidParams, message); }

/// The configurations held now, to put back when a new one cannot be read.
using ConfigurationSnapshot =
    std::vector<std::pair<vkcheck::config::CONFIGTYPE, std::shared_ptr<vkcheck::config::Configuration>>>;

ConfigurationSnapshot snapshotConfigurations() {
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    ConfigurationSnapshot snapshot;
    for (const auto type : manager.configurationTypes()) {
        const auto code = static_cast<vkcheck::config::CONFIGTYPE>(type);
        snapshot.emplace_back(code, manager.getConfiguration(code));
    }
    return snapshot;
}

void restoreConfigurations(const ConfigurationSnapshot& snapshot) {
    kxhost::clearConfigurations();
    for (const auto& [type, configuration] : snapshot) kxhost::setConfiguration(type, configuration);
}

}  // namespace

std::string optionalText(const Json& params, const char* name) {
    const auto it = params.find(name);
    if (it == params.end() || it->is_null()) return {};
    if (!it->is_string()) badParams(std::string(name) + ": expected a text");
    return it->get<std::string>();
}

CheckStartup::~CheckStartup() {
    // The objects the bundle's code made go before the bundle does.
    checker_.reset();
    session_.reset();
    if (bundle_) kxhost::clearRegistrations();
}

void CheckStartup::loadConfiguration(const Json& params) {
    std::int32_t type = configurationType_;
    if (const auto it = params.find("configurationType"); it != params.end() && !it->is_null()) {
        type = int32Param(*it, "configurationType");
    }
    const auto it = params.find("configuration");
    const bool inline_ = it != params.end() && it->is_object();
    std::string file;
    if (!inline_) {
        file = optionalText(params, "configuration");
        if (file.empty()) file = defaults_.configuration;
        if (file.empty()) badParams("configuration: no configuration file or inline configuration given");
    }
    const ConfigurationSnapshot snapshot = snapshotConfigurations();
    kxhost::clearConfigurations();
    try {
        if (inline_)
            kxhost::parseConfiguration(it->dump(), "the inline configuration");
        else
            kxhost::loadConfigurationFile(file);
        requireConfigurationType(inline_ ? "the inline configuration" : file,
                                 static_cast<vkcheck::config::CONFIGTYPE>(type));
    } catch (const std::exception& error) {
        restoreConfigurations(snapshot);
        badParams(std::string("configuration: ") + error.what());
    }
    configurationType_ = type;
}

void CheckStartup::prepareChecks() {
    checker_.reset();
    session_ = std::make_unique<kxhost::CheckSession>(edittimecheck::CheckManager::getInstance().registrations(),
                                                      static_cast<vkcheck::config::CONFIGTYPE>(configurationType_));
    checker_ = std::make_unique<kxhost::BlockChecker>(*session_);
    const auto configuration = vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(
        static_cast<vkcheck::config::CONFIGTYPE>(configurationType_));
    checking_.session = session_.get();
    checking_.checker = checker_.get();
    checking_.leafReads.clear();
    for (const kxhost::LeafCheck& leaf : session_->leaves()) {
        QueryMask reads = readsOfCheck(leaf.registered->getCheckId());
        if (!configuration->scopeExclusions(leaf.check->getCheckId()).empty()) reads |= kScopeReads;
        checking_.leafReads.push_back(reads);
    }
}

void CheckStartup::start(const Json& params) {
    std::string catalogs = optionalText(params, "catalogs");
    if (catalogs.empty()) catalogs = defaults_.catalogs;
    std::string locale = optionalText(params, "locale");
    if (locale.empty()) locale = defaults_.locale;
    std::string root = optionalText(params, "root");
    if (root.empty()) root = defaults_.root;
    std::string bundleFile = optionalText(params, "plugin");
    if (bundleFile.empty()) bundleFile = defaults_.bundle;
    if (bundle_ && bundleFile != bundle_->location())
        badParams("plugin: the server has loaded " + bundle_->location() + " already");

    try {
        // Catalogs and configuration first: the checks read them when they are made.
        kxhost::CatalogStore::instance().loadDirectory(catalogs);
        requireLocaleCatalogs(catalogs, locale);
    } catch (const std::exception& error) {
        badParams(std::string("catalogs: ") + error.what());
    }
    if (!params.contains("configurationType")) configurationType_ = defaults_.configurationType;
    loadConfiguration(params);
    fl::i18n::KxLocale::setGlobal(locale);
    kxhost::setInstallationRoot(root);

    auto& manager = edittimecheck::CheckManager::getInstance();
    try {
        if (!bundle_) bundle_ = &runtime_.install(bundleFile);
        const auto service = bundle_->getService<DA::OnDemandService>();
        if (!service) throw std::runtime_error("bundle " + bundleFile + " offers no on-demand service");
        kxhost::clearRegistrations(manager);
        service->runOnDemand();
    } catch (const std::exception& error) {
        kxhost::clearRegistrations(manager);
        throw RpcError(rpc::kRequestFailed, std::string("plugin: ") + error.what());
    }
    if (manager.registrations().empty())
        throw RpcError(rpc::kRequestFailed, "plugin: bundle " + bundleFile +
                                                " registered no check (is the guideline package missing below the "
                                                "root " + root + "?)");
    prepareChecks();
}

}  // namespace vkcheck::serve
