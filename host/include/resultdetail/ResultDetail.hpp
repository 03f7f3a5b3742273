/*
 * Holds one finding of a check: its IDs, numeric status and block handle are given at
 * construction, and the check fills in the texts afterwards through the setters. Records travel as
 * boost::shared_ptr, so a holder sees texts that are set later. getDataDefault wraps the handle in
 * the variant that CheckBase::getHandle turns back into a number.
 */
#pragma once

// Violation records of the edit-time check framework.

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/variant.hpp>

#include "hostapi/Export.hpp"

namespace resultdetail {

/// A record's default data: the block handle, or a text for records that
/// are not about one block.
using DataDefault = boost::variant<std::u16string, double>;

class KXHOST_API ResultDetail {
public:
    ResultDetail(std::string checkId, std::string resultId, std::int32_t status, double handle);
    virtual ~ResultDetail();

    void setDescription(std::u16string text) { description_ = std::move(text); }
    // Sets only the status text; the number that checkStatus returns stays as constructed.
    void setStatus(std::u16string text) { statusText_ = std::move(text); }
    void setRecAction(std::u16string text) { recAction_ = std::move(text); }
    void setCheckAlgoID(std::u16string id) { checkAlgoId_ = std::move(id); }

    // Yields the double alternative, never a text, because handle_ is a double; the visitor in
    // CheckBase::getHandle then returns it unchanged.
    DataDefault getDataDefault() const { return handle_; }

    const std::string& checkId() const noexcept { return checkId_; }
    const std::string& resultId() const noexcept { return resultId_; }
    std::int32_t checkStatus() const noexcept { return status_; }
    double handle() const noexcept { return handle_; }
    const std::u16string& description() const noexcept { return description_; }
    const std::u16string& statusText() const noexcept { return statusText_; }
    const std::u16string& recAction() const noexcept { return recAction_; }
    const std::u16string& checkAlgoId() const noexcept { return checkAlgoId_; }

    /// Meaning belongs to the host; some checks set it.
    bool resultHostFlag = false;

private:
    std::string checkId_;
    std::string resultId_;
    std::int32_t status_;
    double handle_;
    std::u16string description_;
    std::u16string statusText_;
    std::u16string recAction_;
    std::u16string checkAlgoId_;
};

using ResultDetailPtr = boost::shared_ptr<ResultDetail>;

KXHOST_API ResultDetailPtr createResult(const std::string& checkId, const std::string& resultId,
                                        std::int32_t status, double handle);

}  // namespace resultdetail
