#pragma once

// Probes of the shared check machinery: a rule on the common frame that
// keeps every record it prepares, and catalog texts replaced for one test.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kxhost/CatalogStore.hpp"
#include "support/HostFixture.hpp"
#include "checks/common/BlockRuleCheck.hpp"
#include "checks/common/CheckIdentity.hpp"

namespace commontest {

inline constexpr std::int32_t kProbeType = 42;

/// A rule on the common frame whose finding is fixed at construction.
class ProbeRule final : public vkcheck_stelm::Check<ProbeRule, vkcheck_stelm::BlockRuleCheck> {
public:
    ProbeRule(const std::string& checkId, const char* key, bool breaks)
        : Check(Identity{checkId.c_str(), key, kProbeType, true, false}), breaks_(breaks) {}

    resultdetail::ResultDetailPtr createViolationResult(const VKBlock* block, const std::string& checkId) override {
        prepared.push_back(VkCheckBaseMixin::createViolationResult(block, checkId));
        return prepared.back();
    }

    std::vector<resultdetail::ResultDetailPtr> prepared;

protected:
    bool breaksRule(const VKBlock&) const override { return breaks_; }

private:
    bool breaks_;
};

/// Puts a message text in place for the test's lifetime. A message that was
/// not there stays afterwards (the store cannot drop one): give such
/// messages IDs of the test's own.
class ScopedMessage {
public:
    ScopedMessage(std::string id, std::u16string text) : id_(std::move(id)) {
        auto& store = kxhost::CatalogStore::instance();
        if (const std::u16string* old = store.find(locale(), id_)) previous_ = *old;
        store.add(locale(), id_, std::move(text));
    }
    ~ScopedMessage() {
        if (previous_) kxhost::CatalogStore::instance().add(locale(), id_, *previous_);
    }
    ScopedMessage(const ScopedMessage&) = delete;
    ScopedMessage& operator=(const ScopedMessage&) = delete;

private:
    static const std::string& locale() { return fl::i18n::KxLocale::global().name(); }
    std::string id_;
    std::optional<std::u16string> previous_;
};

inline nlohmann::json parseDiagnostic(const std::u16string& text) {
    return nlohmann::json::parse(fl::i18n::to_string(text));
}

}  // namespace commontest
