#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "checks/common/CheckWithMessages.hpp"
#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckService.hpp"

namespace vkcheck_stelm {

/// Limits the length of a block's own name, counted in bytes of its UTF-8
/// form. The bounds are input parameters 4 (minimum) and 5 (maximum) of the
/// check's configuration; both belong to the allowed range.
class NamingLengthCheck : public CheckWithMessages {
public:
    static constexpr const char* kCatalogId = kOrvikCatalog;
    static constexpr int kMinLengthPosition = 4;
    static constexpr int kMaxLengthPosition = 5;
    static constexpr std::int32_t kDefaultMinLength = 0;
    static constexpr std::int32_t kDefaultMaxLength = 63;

    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override;
    /// The description with the recommended action as its cause; the action
    /// receives the bounds, minimum first.
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr result) override;
    /// Reloads the bounds, then applies the scope settings. A failing lookup
    /// or a value that is not a number stops the reading silently; the bound
    /// read before it stays.
    void readCustomization(vkcheck::config::CONFIGTYPE type) override;

    /// Which block types the check judges.
    virtual bool shouldCheckBlock(const VKBlock* block) const = 0;

    std::int32_t minLength() const noexcept { return minLength_; }
    std::int32_t maxLength() const noexcept { return maxLength_; }

protected:
    /// Reads the bounds of configuration type 0.
    NamingLengthCheck(std::string checkId, std::string shortId);
    NamingLengthCheck(const NamingLengthCheck&) = default;

private:
    /// The arguments of the recommended action: minimum, then maximum.
    resource_core::MessageArguments boundArguments() const;

    std::int32_t minLength_ = kDefaultMinLength;
    std::int32_t maxLength_ = kDefaultMaxLength;
};

}  // namespace vkcheck_stelm
