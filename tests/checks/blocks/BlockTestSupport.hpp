#pragma once

// Helpers of the block usage check tests: one-block models built from JSON
// objects, diagnostics parsed back, catalog texts by message ID.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/HostFixture.hpp"
#include "checks/common/Messages.hpp"

namespace blocktest {

using nlohmann::json;

/// A model "m" holding the given blocks.
inline std::unique_ptr<kxhost::Model> modelOf(const std::vector<json>& blocks) {
    return kxtest::model(json{{"name", "m"}, {"blocks", blocks}}.dump());
}

/// A model "m" holding one block "B" made from `block` (name added).
inline std::unique_ptr<kxhost::Model> modelWith(json block) {
    block["name"] = "B";
    return modelOf({block});
}

inline json parseDiagnostic(const std::u16string& text) { return json::parse(fl::i18n::to_string(text)); }

/// The catalog text of a message ID; fails the test when it is empty.
inline std::u16string text(const std::string& messageId) {
    std::u16string result = vkcheck_stelm::catalogText(messageId);
    EXPECT_FALSE(result.empty()) << messageId;
    return result;
}

/// The IDs of the records, in the order they were added.
inline std::vector<std::string> resultIds(const kxtest::CheckOutcome& outcome) {
    std::vector<std::string> ids;
    for (const auto& record : outcome.records) ids.push_back(record->resultId());
    return ids;
}

/// A test fixture with the shipped catalogs loaded and no configuration.
class BlockCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        kxtest::loadShippedCatalogs();
        vkcheck::config::ConfigurationManager::getInstance(false).clear();
    }
    void TearDown() override { vkcheck::config::ConfigurationManager::getInstance(false).clear(); }
};

}  // namespace blocktest
