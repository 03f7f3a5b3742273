#pragma once

// Small helpers for tests that drive checks through the real host runtime.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckService.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace kxtest {

/// The shipped catalogs, loaded once per test process.
inline void loadShippedCatalogs() {
    static const bool loaded = [] {
        kxhost::CatalogStore::instance().loadDirectory(std::string(KX_RESOURCES_DIR) + "/catalogs");
        return true;
    }();
    (void)loaded;
}

/// Installs a configuration from JSON text for the test's lifetime.
class ScopedConfiguration {
public:
    explicit ScopedConfiguration(std::string_view json) {
        vkcheck::config::ConfigurationManager::getInstance(false).clear();
        kxhost::parseConfiguration(json, "test-config.json");
    }
    ~ScopedConfiguration() { vkcheck::config::ConfigurationManager::getInstance(false).clear(); }
    ScopedConfiguration(const ScopedConfiguration&) = delete;
    ScopedConfiguration& operator=(const ScopedConfiguration&) = delete;
};

/// Puts a configuration object of type 0 in place for the test's lifetime.
class ScopedConfigurationObject {
public:
    explicit ScopedConfigurationObject(std::shared_ptr<vkcheck::config::Configuration> configuration) {
        auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
        manager.clear();
        manager.setConfiguration(vkcheck::config::CONFIGTYPE{0}, std::move(configuration));
    }
    ~ScopedConfigurationObject() { vkcheck::config::ConfigurationManager::getInstance(false).clear(); }
    ScopedConfigurationObject(const ScopedConfigurationObject&) = delete;
    ScopedConfigurationObject& operator=(const ScopedConfigurationObject&) = delete;
};

inline std::unique_ptr<kxhost::Model> model(std::string_view json) {
    return kxhost::parseModel(json, "test-model.json");
}

/// The block at that full path ("model/A/B"); fails the test when absent.
inline const VKBlock* block(const kxhost::Model& model, const std::string& path) {
    const VKBlock* found = nullptr;
    model.forEachBlock([&](const VKBlock& b) {
        if (!found && b.fullPath() == path) found = &b;
    });
    if (!found) ADD_FAILURE() << "no block " << path;
    return found;
}

/// The outcome of one checkBlock call.
struct CheckOutcome {
    bool answer = false;
    std::vector<resultdetail::ResultDetailPtr> records;
};

inline CheckOutcome runCheck(edittimecheck::CheckBase& check, const VKBlock* block) {
    auto service = std::make_shared<edittimecheck::CheckService>();
    CheckOutcome outcome;
    outcome.answer = check.checkBlock(service, block);
    for (const auto& entry : service->getViolationDB()->entries()) {
        EXPECT_EQ(entry.checkType, 0);
        outcome.records.push_back(entry.result);
    }
    return outcome;
}

inline std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

}  // namespace kxtest
