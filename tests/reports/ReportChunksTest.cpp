// Chunks formatted on several threads are written once each, in order, with
// a bounded number formatted and not yet written; a failure in either stage
// stops the writing before the failing chunk and is thrown to the caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "report/ReportChunks.hpp"

namespace {

TEST(FormatInOrder, WritesEveryChunkOnceInOrderWithFewInFlight) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{500}}) {
            SCOPED_TRACE(std::to_string(jobs) + " threads, " + std::to_string(count) + " chunks");
            std::vector<std::size_t> written;
            std::atomic<std::size_t> formatted{0};
            std::size_t mostAhead = 0;
            vkcheck::formatInOrder(
                count, jobs,
                [&](std::size_t index, std::string& buffer) {
                    EXPECT_TRUE(buffer.empty());
                    buffer = std::to_string(index) + std::string(index % 13, '.');
                    ++formatted;
                },
                [&](std::size_t index, const std::string& buffer) {
                    EXPECT_EQ(buffer, std::to_string(index) + std::string(index % 13, '.'));
                    written.push_back(index);
                    mostAhead = std::max(mostAhead, formatted.load() - written.size());
                });
            std::vector<std::size_t> expected(count);
            for (std::size_t i = 0; i < count; ++i) expected[i] = i;
            EXPECT_EQ(written, expected);
            EXPECT_LE(mostAhead, 2 * std::size_t{jobs});
        }
    }
}

TEST(FormatInOrder, AFailureStopsTheWritingAndIsThrown) {
    for (const unsigned jobs : {1u, 8u}) {
        for (const bool inWrite : {false, true}) {
            SCOPED_TRACE(std::to_string(jobs) + " threads, failing in " + (inWrite ? "write" : "format"));
            constexpr std::size_t kFailing = 40;
            std::vector<std::size_t> written;
            EXPECT_THROW(vkcheck::formatInOrder(
                             200, jobs,
                             [&](std::size_t index, std::string&) {
                                 if (!inWrite && index == kFailing) throw std::runtime_error("format");
                             },
                             [&](std::size_t index, const std::string&) {
                                 if (inWrite && index == kFailing) throw std::runtime_error("write");
                                 written.push_back(index);
                             }),
                         std::runtime_error);
            // In order up to where the writing stopped, never the failing chunk or one after it; on one
            // thread every chunk before it.
            ASSERT_LE(written.size(), kFailing);
            if (jobs == 1) EXPECT_EQ(written.size(), kFailing);
            for (std::size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], i);
        }
    }
}

}  // namespace
