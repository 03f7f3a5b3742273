// A pattern rule compiles its expression on every call and keeps none between
// calls. A call's allocations show it: with the compile in every call, the
// first call with a pattern allocates no more than the later ones. This test
// has its own executable, because it counts through the replaced global
// operator new.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/HostFixture.hpp"
#include "checks/naming/BlockNamingChecks.hpp"
#include "checks/naming/PortNamingChecks.hpp"
#include "checks/naming/SubsystemNamingChecks.hpp"

namespace {

std::atomic<bool> counting{false};
std::atomic<std::size_t> allocations{0};

}  // namespace

// The compiler takes free() of memory from operator new for a mismatch; here
// both sides are malloc's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
// The array and non-throwing forms too, so that no block comes from another
// allocator (a sanitizer's) and is freed here.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using namespace vkcheck_stelm;
using namespace kxtest;

/// The allocations of one checkBlock call; the service is made beforehand.
std::size_t allocationsOf(edittimecheck::CheckBase& check, const VKBlock* block) {
    auto service = std::make_shared<edittimecheck::CheckService>();
    allocations = 0;
    counting = true;
    check.checkBlock(service, block);
    counting = false;
    return allocations;
}

class NamingRegexCompile : public ::testing::Test {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }
    kxtest::ScopedConfiguration noConfiguration_{R"({"configurations": {}})"};
};

TEST_F(NamingRegexCompile, EveryCallCostsTheCompileAgain) {
    const auto model = modelOf(json::array({blockJson("Sub_", "Group", 139), blockJson("in__x", "Entry", 70),
                                            blockJson("9gain", "Scaler", 12), blockJson("plain", "Scaler", 12)}));
    // The one-time work of the runtime and the regex library is done here, with a pattern no rule below uses.
    BlockNamingRegexCheck warmUp("morvane.orvik.jc_0231", "jc_0231_a", "[^a-z_A-Z_0-9]");
    for (const auto& block : model->blocks()) allocationsOf(warmUp, block.get());

    std::vector<std::unique_ptr<NamingRuleCheck>> rules;
    rules.push_back(std::make_unique<SubsystemNamingRegexCheck>("morvane.orvik.jc_0201", "jc_0201_d", "_$", false));
    rules.push_back(std::make_unique<PortNamingRegexCheck>("morvane.orvik.jc_0211", "jc_0211_e", "[_][_]"));
    rules.push_back(std::make_unique<BlockNamingRegexCheck>("morvane.orvik.jc_0231", "jc_0231_b", "^[0-9]"));
    for (const auto& rule : rules) {
        SCOPED_TRACE(rule->subCheckId);
        for (const auto& block : model->blocks()) {
            SCOPED_TRACE(block->fullPath());
            allocationsOf(*rule, block.get());  // a check's first call also converts its sub-check ID, once
            const std::size_t first = allocationsOf(*rule, block.get());
            EXPECT_EQ(allocationsOf(*rule, block.get()), first);
            EXPECT_EQ(allocationsOf(*rule, block.get()), first);
        }
        // A second object with the same pattern pays the compile as well.
        const std::unique_ptr<edittimecheck::CheckBase> clone(rule->clone());
        const VKBlock* block = model->blocks().front().get();
        EXPECT_EQ(allocationsOf(*clone, block), allocationsOf(*rule, block));
    }
}

}  // namespace
