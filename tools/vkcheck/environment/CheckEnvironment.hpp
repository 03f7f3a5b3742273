#pragma once

// The one start-up of the checks: catalogs, locale, configuration,
// installation root, the bundle installed and triggered, and the checks
// prepared for a configuration type. The runner, the server, the walk fuzzer
// and the benchmarks all open it here; its destructor takes it down again in
// the reverse order.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "edittimecheck/CheckManager.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CheckSession.hpp"
#include "report/Rules.hpp"

namespace vkcheck {

/// A configuration: a file, or JSON text given in its place.
struct ConfigurationSource {
    std::string name;                 // the file; for a text, what messages call it
    std::optional<std::string> text;  // read instead of the file when given
};

/// What a check environment is opened with.
struct EnvironmentOptions {
    std::string catalogs;  // the catalog folder
    std::string locale = "en";
    ConfigurationSource configuration;
    std::int32_t configurationType = 0;
    std::string root;    // the installation root
    std::string bundle;  // the bundle library
    /// Configuration problems (check IDs no check uses, members the loader ignored) end the opening.
    bool strict = false;
    /// Told each configuration problem, `error` under `strict`; none: they are not told.
    std::function<void(const std::string& problem, bool error)> complain;
    /// Threads that may prepare the checks' settings (0: every core).
    unsigned jobs = 0;

    /// The data shipped in `resources` (catalogs/, config/default.json, root/) with `bundle`.
    static EnvironmentOptions shipped(const std::string& resources, std::string bundle);
};

/// Opening failed; what() says what and where, as the runner prints it.
class EnvironmentError : public std::runtime_error {
public:
    /// The part of the environment that failed.
    enum class Stage { Catalogs, Configuration, Bundle };

    EnvironmentError(Stage stage, const std::string& message) : std::runtime_error(message), stage_(stage) {}
    Stage stage() const noexcept { return stage_; }

private:
    Stage stage_;
};

class CheckEnvironment {
public:
    /// Opens everything in order. A failure is an EnvironmentError (out of
    /// memory stays std::bad_alloc) holding the loader's own exception as its
    /// nested one; whatever was opened is taken down again.
    explicit CheckEnvironment(const EnvironmentOptions& options);
    /// The prepared checks go first, then the registrations, then the bundle whose code they are.
    ~CheckEnvironment();
    CheckEnvironment(const CheckEnvironment&) = delete;
    CheckEnvironment& operator=(const CheckEnvironment&) = delete;

    const std::vector<edittimecheck::CheckManager::Registration>& registrations() const;
    kxhost::CheckSession& session() noexcept { return *session_; }
    const kxhost::CheckSession& session() const noexcept { return *session_; }
    std::int32_t configurationType() const noexcept { return configurationType_; }
    /// What the bundle states of its checks (its rules.json).
    const BundleRules& stated() const noexcept { return stated_; }
    /// Every leaf rule of the session's leaves, with its texts.
    std::vector<Rule> rules() const;

    /// Loads another configuration and prepares the checks for `type` in a
    /// new session. On failure (an EnvironmentError of the configuration) the
    /// configurations held before and the session stay. Answers the session it
    /// replaced, for the caller to drop after what it made over it.
    std::unique_ptr<kxhost::CheckSession> reconfigure(const ConfigurationSource& configuration, std::int32_t type);

private:
    /// Empties the check manager when it comes and when it goes: the registered checks' code lives in the bundle.
    struct RegisteredChecks {
        RegisteredChecks();
        ~RegisteredChecks();
        RegisteredChecks(const RegisteredChecks&) = delete;
        RegisteredChecks& operator=(const RegisteredChecks&) = delete;
    };

    kxframework::BundleRuntime runtime_;  // first in, last out
    RegisteredChecks registered_;
    BundleRules stated_;
    std::unique_ptr<kxhost::CheckSession> session_;
    std::int32_t configurationType_ = 0;
    unsigned jobs_ = 0;  // EnvironmentOptions::jobs
};

}  // namespace vkcheck
