// model/open walks the model on every thread it is given and keeps the walk's
// findings per block; what it answers must not depend on the threads, and must
// be what checking the blocks one after the other gives: the same findings,
// IDs, order, texts and error entries. (`vkcheck serve -j 1` against `-j 6`
// over pipes: ProcessTest.)

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ModelGenerator.hpp"
#include "ServeSupport.hpp"
#include "kxhost/BlockChecker.hpp"

namespace {

using kxtest::Json;

/// The findings and errors without handles: each load of a model gives its blocks other handles.
Json withoutHandles(Json all) {
    for (Json& finding : all["findings"]) finding.erase("handle");
    return all;
}

/// The server's checks, for workspaces the test opens itself.
struct SessionChecking {
    explicit SessionChecking(const kxhost::CheckSession& session)
        : checker(session),
          checking{&session, &checker,
                   std::vector<vkcheck::QueryMask>(session.leaves().size(), vkcheck::kEveryQuery)} {}
    kxhost::BlockChecker checker;
    vkcheck::serve::Checking checking;
};

/// Every seventh block loses its parameters: the checks that ask for them make error entries.
void dropParameters(Json& blocks, std::size_t& count) {
    for (Json& block : blocks) {
        if (++count % 7 == 0) {
            block.erase("params");
            block.erase("intParams");
        }
        if (block.contains("blocks")) dropParameters(block["blocks"], count);
    }
}

enum class Shape { Generated, UnderOneSubsystem, WithoutSomeParameters };

std::string generated(std::size_t blocks, std::uint64_t seed, Shape shape) {
    std::ostringstream text;
    kxbench::writeModel(text, kxbench::ModelShape{blocks, seed, "gen", 5});
    Json model = Json::parse(text.str());
    if (shape == Shape::UnderOneSubsystem) {
        Json top{{"name", "all"}, {"type", "Subsystem"}, {"typeCode", 139}, {"blocks", model["blocks"]}};
        model["blocks"] = Json::array({top});
    } else if (shape == Shape::WithoutSomeParameters) {
        std::size_t count = 0;
        dropParameters(model["blocks"], count);
    }
    return model.dump();
}

TEST(OpenJobs, FindingsDoNotDependOnTheThreadsAndEqualCheckingBlockByBlock) {
    // One server for every case: the bundle is loaded once.
    vkcheck::serve::ServerDefaults defaults = kxtest::shippedDefaults();
    defaults.jobs = 8;
    kxtest::ServeClient client(defaults);
    client.result("initialize");
    SessionChecking own(*client.server().session());

    struct Case {
        std::size_t blocks;
        std::uint64_t seed;
        Shape shape;
    };
    const Case cases[] = {{3000, 1, Shape::Generated},
                          {3000, 2, Shape::UnderOneSubsystem},
                          {2000, 3, Shape::WithoutSomeParameters},
                          {40, 4, Shape::Generated}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        const std::string model = generated(c.blocks, c.seed, c.shape);
        const Json answer = client.result("model/open", {{"model", model}});
        EXPECT_EQ(answer["findingCount"], answer["findings"].size());
        const Json eight = withoutHandles(Json{{"findings", answer["findings"]}, {"errors", answer["errors"]}});
        ASSERT_GT(eight["findings"].size(), c.blocks / 10);
        if (c.shape == Shape::WithoutSomeParameters) {
            EXPECT_GT(eight["errors"].size(), c.blocks / 100);
        }

        vkcheck::serve::Workspace oneThread("m1", kxhost::parseModel(model, "the inline model"));
        oneThread.checkOpened(own.checking, 1);
        EXPECT_EQ(withoutHandles(oneThread.findings(nullptr)), eight);
        EXPECT_EQ(oneThread.findingCount(), eight["findings"].size());

        vkcheck::serve::Workspace blockByBlock("m1", kxhost::parseModel(model, "the inline model"));
        blockByBlock.checkAll(own.checking);
        EXPECT_EQ(withoutHandles(blockByBlock.findings(nullptr)), eight);
    }
}

}  // namespace
