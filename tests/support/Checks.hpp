#pragma once

// Checks driven one block at a time through the real runtime, with the
// shipped catalogs; catalog texts as the checks read them.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "checks/common/Messages.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckService.hpp"
#include "kxhost/CatalogStore.hpp"
#include "support/Configurations.hpp"

namespace kxtest {

/// The shipped catalogs, loaded once per test process.
inline void loadShippedCatalogs() {
    static const bool loaded = [] {
        kxhost::CatalogStore::instance().loadDirectory(std::string(KX_RESOURCES_DIR) + "/catalogs");
        return true;
    }();
    (void)loaded;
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

/// The IDs of the records, in the order they were added.
inline std::vector<std::string> resultIds(const CheckOutcome& outcome) {
    std::vector<std::string> ids;
    for (const auto& record : outcome.records) ids.push_back(record->resultId());
    return ids;
}

/// The catalog text of a message ID as the checks read it; fails the test when it is empty.
inline std::u16string messageText(const std::string& messageId) {
    std::u16string result = vkcheck_stelm::catalogText(messageId);
    EXPECT_FALSE(result.empty()) << messageId;
    return result;
}

/// A test fixture with the shipped catalogs loaded and no configuration.
class BlockCheckTest : public ::testing::Test {
protected:
    void SetUp() override { loadShippedCatalogs(); }

private:
    ScopedEmptyConfiguration noConfiguration_;
};

}  // namespace kxtest
