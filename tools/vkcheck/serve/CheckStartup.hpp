#pragma once

// The start-up both servers share: catalogs, configuration, locale, root,
// the bundle and the checks every open model is checked with, from the
// members of an initialize request (or their defaults).

#include <cstdint>
#include <memory>
#include <string>

#include "Server.hpp"
#include "Workspace.hpp"
#include "kxframework/BundleRuntime.hpp"

namespace vkcheck::serve {

class CheckStartup {
public:
    explicit CheckStartup(const ServerDefaults& defaults) : defaults_(defaults) {}
    ~CheckStartup();
    CheckStartup(const CheckStartup&) = delete;
    CheckStartup& operator=(const CheckStartup&) = delete;

    /// Reads `catalogs`, `locale`, `configuration`, `configurationType`, `root` and `plugin` of
    /// `options` (defaults for those absent), loads the bundle once and prepares the checks.
    /// A bad member is an RpcError naming it.
    void start(const Json& options);
    /// `configuration` (a file or an inline configuration) and `configurationType` of `options`;
    /// the previous configurations stay when the new one cannot be read.
    void loadConfiguration(const Json& options);
    /// A new session and checker over the registered checks, with the configuration in force.
    void prepareChecks();

    bool started() const noexcept { return checker_ != nullptr; }
    const Checking& checking() const noexcept { return checking_; }
    const kxhost::CheckSession* session() const noexcept { return session_.get(); }

private:
    const ServerDefaults& defaults_;
    kxframework::BundleRuntime runtime_;  // first in, last out: the checks' code lives in the bundle
    kxframework::Bundle* bundle_ = nullptr;
    std::int32_t configurationType_ = 0;
    std::unique_ptr<kxhost::CheckSession> session_;
    std::unique_ptr<kxhost::BlockChecker> checker_;
    Checking checking_;
};

/// An optional text member; empty when absent or null, an invalid-params RpcError when not a text.
std::string optionalText(const Json& params, const char* name);

}  // namespace vkcheck::serve
