// model/open walks the model on every thread it is given and keeps the walk's
// findings per block; what it answers must not depend on the threads, and must
// be what checking the blocks one after the other gives: the same findings,
// IDs, order, texts and error entries.

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ModelGenerator.hpp"
#include "ServeSupport.hpp"
#include "kxhost/BlockChecker.hpp"

namespace {

using kxtest::Json;

/// The findings and errors without handles: two servers give the same blocks other handles.
Json withoutHandles(Json all) {
    for (Json& finding : all["findings"]) finding.erase("handle");
    return all;
}

/// model/open's findings and errors with a server of `jobs` threads.
Json opened(unsigned jobs, const std::string& model) {
    vkcheck::serve::ServerDefaults defaults = kxtest::shippedDefaults();
    defaults.jobs = jobs;
    kxtest::ServeClient client(defaults);
    client.result("initialize");
    Json answer = client.result("model/open", {{"model", model}});
    EXPECT_EQ(answer["findingCount"], answer["findings"].size());
    return withoutHandles(Json{{"findings", answer["findings"]}, {"errors", answer["errors"]}});
}

/// The same model checked block by block, as edits check blocks again.
Json checkedBlockByBlock(const std::string& model) {
    kxtest::ServeClient client;
    client.result("initialize");
    const kxhost::CheckSession& session = *client.server().session();
    kxhost::BlockChecker checker(session);
    vkcheck::serve::Checking checking{&session, &checker,
                                      std::vector<vkcheck::serve::QueryMask>(session.leaves().size(), vkcheck::serve::kEveryQuery)};
    vkcheck::serve::Workspace workspace("m1", kxhost::parseModel(model, "the inline model"));
    workspace.checkAll(checking);
    return withoutHandles(workspace.findings(nullptr));
}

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
        const Json one = opened(1, model);
        ASSERT_GT(one["findings"].size(), c.blocks / 10);
        if (c.shape == Shape::WithoutSomeParameters) {
            EXPECT_GT(one["errors"].size(), c.blocks / 100);
        }
        EXPECT_EQ(opened(8, model), one);
        EXPECT_EQ(checkedBlockByBlock(model), one);
    }
}

}  // namespace
