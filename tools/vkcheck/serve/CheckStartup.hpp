#pragma once

// The start-up both servers share: the check environment opened from the
// members of an initialize request (or their defaults), and the checks every
// open model is checked with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Workspace.hpp"
#include "environment/CheckEnvironment.hpp"
#include "kxhost/BlockChecker.hpp"

namespace vkcheck::serve {

struct ServerDefaults;

class CheckStartup {
public:
    explicit CheckStartup(const ServerDefaults& defaults) : defaults_(defaults) {}
    /// The checker made over the checks goes before the environment whose bundle made them.
    ~CheckStartup();
    CheckStartup(const CheckStartup&) = delete;
    CheckStartup& operator=(const CheckStartup&) = delete;

    /// Opens the environment from `catalogs`, `locale`, `root`, `plugin`, `configuration` and
    /// `configurationType` of `options` (defaults for those absent) and prepares the checks. A bad
    /// member is an RpcError naming it; nothing stays open then.
    void start(const Params& options);
    /// Loads `configuration` (a file or an inline configuration; the default when absent) and
    /// `configurationType` of `options` and prepares the checks anew; when they cannot be used (an
    /// RpcError naming the member) the configurations and checks held before stay. Answers the
    /// session it replaced, for the caller to drop after what was made over it.
    std::unique_ptr<kxhost::CheckSession> reconfigure(const Params& options);

    bool started() const noexcept { return environment_.has_value(); }
    const Checking& checking() const noexcept { return checking_; }
    const kxhost::CheckSession* session() const noexcept { return started() ? &environment_->session() : nullptr; }
    /// Only once started.
    const CheckEnvironment& environment() const { return *environment_; }

private:
    ConfigurationSource configurationOf(const Params& options) const;
    std::int32_t configurationTypeOf(const Params& options, std::int32_t otherwise) const;
    void prepareChecks();

    const ServerDefaults& defaults_;
    std::optional<CheckEnvironment> environment_;  // first in, last out: the checks' code lives in the bundle
    std::unique_ptr<kxhost::BlockChecker> checker_;
    Checking checking_;
};

}  // namespace vkcheck::serve
