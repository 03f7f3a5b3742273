#pragma once

// Small helpers of the host runtime tests.

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxhost/HostError.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace kxtest {

inline std::string fixture(const std::string& name) { return std::string(KX_FIXTURES_DIR) + "/host/" + name; }

/// A fresh configuration manager for the test's lifetime.
class ScopedConfigurationManager {
public:
    ScopedConfigurationManager()
        : previous_(vkcheck::config::ConfigurationManager::replaceInstance(
              std::make_shared<vkcheck::config::ConfigurationManager>())) {}
    ~ScopedConfigurationManager() { vkcheck::config::ConfigurationManager::replaceInstance(previous_); }

private:
    std::shared_ptr<vkcheck::config::ConfigurationManager> previous_;
};

/// The message of the HostError that `fn` throws ("" when it throws none).
template <class Fn>
std::string hostErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const kxhost::HostError& e) {
        return e.what();
    }
    return "";
}

}  // namespace kxtest
