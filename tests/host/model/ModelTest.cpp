/*
 * Loads models from fixture files and inline JSON and checks the resulting block tree, its handles
 * and the exact error texts. Two helpers walk a loaded model, one to list its blocks and one to
 * find a block by full path, and the tests then compare members through the block interface.
 * Handles are looked up without naming a model, so the tests also check that they stay distinct
 * between live models and vanish when their model is destroyed. Broken documents run through a
 * parameter table of JSON and expected message. The pointers and references the tests hold belong
 * to the model, which must outlive them.
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "support/Configurations.hpp"
#include "support/Diagnostics.hpp"
#include "support/Fixtures.hpp"
#include "edittimecheck/CheckUtilities.hpp"
#include "kxhost/Model.hpp"
#include "text/Text.hpp"

using kxtest::fixture;
using kxtest::hostErrorOf;
using ::testing::HasSubstr;

namespace {

// Collects pointers in the order forEachBlock visits, which the first test pins as parent before
// children. The model keeps ownership, so the list is of no use once the model is gone.
std::vector<const VKBlock*> allBlocks(const kxhost::Model& model) {
    std::vector<const VKBlock*> blocks;
    model.forEachBlock([&](const VKBlock& block) { blocks.push_back(&block); });
    return blocks;
}

// Scans the blocks for a path that starts with the model's name, such as demo/Chart/State, and
// returns the first match. A path that is not there throws, so a typing error fails the test
// instead of handing back a null pointer.
const VKBlock& byPath(const kxhost::Model& model, const std::string& path) {
    for (const VKBlock* block : allBlocks(model))
        if (block->fullPath() == path) return *block;
    throw std::runtime_error("no block " + path);
}

}  // namespace

TEST(ModelLoader, ReadsTheTreeWithPathsAndHandles) {
    const auto model = kxhost::loadModelFile(fixture("host", "model.json"));
    EXPECT_EQ(model->name(), "demo");
    EXPECT_EQ(model->source(), fixture("host", "model.json"));
    // Three top-level blocks against eight at all levels: blocks() holds only the outermost ones,
    // while blockCount() includes the nested ones.
    EXPECT_EQ(model->blocks().size(), 3u);
    EXPECT_EQ(model->blockCount(), 8u);

    std::vector<std::string> paths;
    // A set drops duplicates, so its size of 8 after the loop proves that no two blocks share a
    // handle.
    std::set<double> handles;
    for (const VKBlock* block : allBlocks(*model)) {
        paths.push_back(block->fullPath());
        handles.insert(block->getHandle());
        // The way back from handle to block must give the very same object, and modelOf must lead
        // to the model that owns it.
        EXPECT_EQ(kxhost::blockByHandle(block->getHandle()), block);
        EXPECT_EQ(kxhost::modelOf(*block), model.get());
    }
    // ElementsAre checks order too: Deep follows State and State follows Chart, so the walk goes
    // depth first with a parent ahead of its children.
    EXPECT_THAT(paths, ::testing::ElementsAre("demo/Controller", "demo/Controller/in_speed", "demo/Controller/Pick",
                                              "demo/Controller/Select", "demo/Chart", "demo/Chart/State",
                                              "demo/Chart/State/Deep", "demo/Line\nbreak «ü»"));
    EXPECT_EQ(handles.size(), 8u);
    // Names are UTF-16 while paths are narrow text, so the line break and the letters outside
    // ASCII are checked in both forms.
    EXPECT_EQ(model->blocks()[2]->getName().str(), u"Line\nbreak «ü»");
}

TEST(ModelLoader, ReadsEveryMember) {
    const auto model = kxhost::loadModelFile(fixture("host", "model.json"));
    const VKBlock& controller = byPath(*model, "demo/Controller");
    EXPECT_TRUE(controller.isSubsystemBlock());  // type code 139 by default
    EXPECT_FALSE(controller.isVirtualSubsystemBlock());
    EXPECT_EQ(controller.getBlockType().typeCode, 139);
    EXPECT_EQ(controller.getBlockType().typeName.str(), u"Subsystem");
    EXPECT_EQ(controller.getGraphicalRecord(), nullptr);
    EXPECT_EQ(controller.getCompBlock(), nullptr);
    // A top-level block has no parent block; the model itself does not stand in as one.
    EXPECT_EQ(controller.parent(), nullptr);

    const VKBlock& port = byPath(*model, "demo/Controller/in_speed");
    // The loader has to create the derived class for a port block, since the port name and element
    // are reached through it. Pick, further down, must not be of that class.
    const auto* numbered = dynamic_cast<const NumberedPortBlock*>(&port);
    ASSERT_NE(numbered, nullptr);
    EXPECT_EQ(numbered->getPortName(), u"bus_in");
    EXPECT_EQ(numbered->getElement(), u"speed.raw");
    EXPECT_TRUE(vk::interfaceModel::utils::isCompositePortBlock(&port));
    EXPECT_FALSE(vk::interfaceModel::utils::isCompositePortBlock(&controller));
    EXPECT_EQ(port.getIntParam(8), 0);
    EXPECT_EQ(port.getIntParam(-2), 17);
    // An absent parameter is an error that names the block and the number, not a silent zero.
    // Orientation and attribute code behave differently: they read as 0 for Deep below.
    EXPECT_EQ(hostErrorOf([&] { port.getIntParam(9); }),
              "block 'demo/Controller/in_speed' has no integer parameter 9");
    // Compares addresses, so the parent must be the block in the tree and not an equal copy.
    EXPECT_EQ(port.parent(), &controller);

    const VKBlock& pick = byPath(*model, "demo/Controller/Pick");
    EXPECT_EQ(vkobject::block::getParamAsStr(&pick, "Criteria"), u"u2 ~= 0");
    EXPECT_EQ(hostErrorOf([&] { vkobject::block::getParamAsStr(&controller, "Criteria"); }),
              "block 'demo/Controller' has no parameter 'Criteria'");
    ASSERT_NE(pick.getCompBlock(), nullptr);
    EXPECT_EQ(pick.getCompBlock()->getCompInputPortAliasedThruDataType(1), 8);
    // Port 1 is readable and port 2 must raise a host error. Only the presence of an error is
    // checked here, not its wording.
    EXPECT_NE(hostErrorOf([&] { pick.getCompBlock()->getCompInputPortAliasedThruDataType(2); }), "");
    EXPECT_EQ(dynamic_cast<const NumberedPortBlock*>(&pick), nullptr);

    const VKBlock& select = byPath(*model, "demo/Controller/Select");
    EXPECT_EQ(select.getFirstEntry()->attributeCode, 3);
    EXPECT_EQ(select.getGrOrientation(), 1);
    ASSERT_NE(select.getGraphicalRecord(), nullptr);
    EXPECT_TRUE(select.getGraphicalRecord()->showName);
    EXPECT_EQ(select.getGraphicalRecord()->namePlacement, 3);
    // An empty mask type still counts as a mask: the object exists and its type is an empty text.
    // The last block below shows the other case, where there is no mask object.
    ASSERT_NE(select.getGraphicalRecord()->maskObject(), nullptr);
    EXPECT_EQ(select.getGraphicalRecord()->maskObject()->getMaskType(), u"");

    const VKBlock& chart = byPath(*model, "demo/Chart");
    EXPECT_FALSE(chart.isSubsystemBlock());  // explicit false wins over the type code
    EXPECT_TRUE(chart.isChart());
    // The chart does not count as inside itself; that starts with its child State.
    EXPECT_FALSE(chart.isInsideChart());
    EXPECT_FALSE(BlockIsChildOfChartonChart(&chart));
    const VKBlock& state = byPath(*model, "demo/Chart/State");
    EXPECT_TRUE(state.isInsideChart());
    EXPECT_TRUE(state.isVirtualSubsystemBlock());
    EXPECT_TRUE(state.isFunctionBlock());
    const VKBlock& deep = byPath(*model, "demo/Chart/State/Deep");
    EXPECT_TRUE(BlockIsChildOfChartonChart(&deep));
    EXPECT_TRUE(edittimecheck::CheckUtilities().isDefaultBlockName(&deep));
    EXPECT_FALSE(edittimecheck::CheckUtilities().isDefaultBlockName(&state));
    EXPECT_EQ(deep.getGrOrientation(), 0);
    EXPECT_EQ(deep.getFirstEntry()->attributeCode, 0);

    const VKBlock& last = *model->blocks()[2];
    ASSERT_NE(last.getGraphicalRecord(), nullptr);
    EXPECT_EQ(last.getGraphicalRecord()->maskObject(), nullptr);  // no maskType: no mask object
    // Type descriptors are shared within a model.
    EXPECT_EQ(&last.getBlockType(), &deep.getBlockType());
}

// Keeps two models alive at once, then destroys one, to show that handles neither collide nor
// outlive their blocks.
TEST(ModelLoader, HandlesAreUniqueAcrossModelsAndForgottenWithTheModel) {
    auto first = kxhost::loadModelFile(fixture("host", "model.json"));
    auto second = kxhost::parseModel(R"({"name":"m","blocks":[{"name":"A","type":"T","typeCode":1}]})", "m.json");
    const double handle = second->blocks()[0]->getHandle();
    // Both models are alive here, so a count that restarted for each model would give the same
    // handle twice and fail.
    for (const VKBlock* block : allBlocks(*first)) EXPECT_NE(block->getHandle(), handle);
    EXPECT_EQ(kxhost::blockByHandle(handle), second->blocks()[0].get());
    // Destroys the second model. Its handle must then give null rather than a pointer to a freed
    // block, while the first model's handles keep working.
    second.reset();
    EXPECT_EQ(kxhost::blockByHandle(handle), nullptr);
    EXPECT_EQ(kxhost::blockByHandle(first->blocks()[0]->getHandle()), first->blocks()[0].get());
    // Zero, a fraction and a negative number are not handles of live blocks. The lookup must
    // answer null for them and not round or convert them into a handle that exists.
    EXPECT_EQ(kxhost::blockByHandle(0.0), nullptr);
    EXPECT_EQ(kxhost::blockByHandle(1.5), nullptr);
    EXPECT_EQ(kxhost::blockByHandle(-1.0), nullptr);
}

// The list of blocks is optional and its absence means an empty model, whereas a missing name is
// an error in the table below.
TEST(ModelLoader, AcceptsAModelWithoutBlocks) {
    const auto model = kxhost::parseModel(R"({"name":"empty"})", "empty.json");
    EXPECT_EQ(model->blockCount(), 0u);
    EXPECT_TRUE(model->blocks().empty());
}

// Both members are plain C strings, so a document in this table ends at its first zero byte and
// cannot contain one.
struct BrokenModel {
    const char* json;
    const char* message;
};

class ModelLoaderRejects : public ::testing::TestWithParam<BrokenModel> {};

// Compares the whole message, so wording, member path and position are all pinned, and rewording
// an error means changing the table. A document accepted by mistake gives an empty message and
// fails too. The lambda needs no capture because GetParam is static.
TEST_P(ModelLoaderRejects, NamingTheFileAndThePlace) {
    const std::string message = hostErrorOf([] { kxhost::parseModel(GetParam().json, "demo.json"); });
    EXPECT_EQ(message, GetParam().message);
}

// The comma after the type code is part of the macro, so the argument starts with a member name
// and must not be empty, or a trailing comma would be left.
#define BLOCK(members) "{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1," members "}]}"

INSTANTIATE_TEST_SUITE_P(
    Table, ModelLoaderRejects,
    ::testing::Values(
        BrokenModel{"", "demo.json: JSON parse error at line 1, column 1 (byte 1): syntax error while parsing value - "
                        "unexpected end of input; expected '[', '{', or a literal"},
        BrokenModel{"{\"name\": \"demo\",\n \"blocks\": [ tru ]}",
                    "demo.json: JSON parse error at line 2, column 17 (byte 34): syntax error while parsing value - "
                    "invalid literal; last read: '\"blocks\": [ tru '"},
        BrokenModel{"{\"name\": \"d\xff\"}",
                    "demo.json: JSON parse error at line 1, column 12 (byte 12): syntax error while parsing value - "
                    "invalid string: ill-formed UTF-8 byte; last read: '\"d'"},
        // Line and column count the bytes before the parser's position: a number out of range has one
        // too, and after a number the column is that of its last digit.
        BrokenModel{"{\"name\":\"d\",\n \"x\": 1e400}",
                    "demo.json: JSON parse error at line 2, column 11 (byte 24): number overflow parsing '1e400'"},
        BrokenModel{"{\"name\" 1\n}",
                    "demo.json: JSON parse error at line 1, column 9 (byte 9): syntax error while parsing object "
                    "separator - unexpected number literal; expected ':'"},
        BrokenModel{"[1]", "demo.json: expected an object (the model)"},
        BrokenModel{"{\"blocks\":[]}", "demo.json: missing required member \"name\""},
        BrokenModel{"{\"name\":5}", "demo.json: name: expected a text"},
        BrokenModel{"{\"name\":\"d\",\"blocks\":{}}", "demo.json: blocks: expected a list of blocks"},
        BrokenModel{"{\"name\":\"d\",\"blocks\":[1]}", "demo.json: blocks[0]: expected an object (a block)"},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1},"
                    "{\"name\":\"B\",\"type\":\"T\",\"typeCode\":1,\"blocks\":[{},{},"
                    "{\"name\":\"C\",\"type\":\"T\",\"typeCode\":\"7\"}]}]}",
                    "demo.json: blocks[1].blocks[0]: missing required member \"name\""},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1,"
                    "\"blocks\":[{\"name\":\"B\",\"type\":\"T\",\"typeCode\":1},{\"name\":\"B\",\"type\":\"T\","
                    "\"typeCode\":1},{\"name\":\"C\",\"type\":\"T\",\"typeCode\":\"7\"}]}]}",
                    "demo.json: blocks[0].blocks[2].typeCode: expected an integer"},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\"}]}",
                    "demo.json: blocks[0]: missing required member \"typeCode\""},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":2147483648}]}",
                    "demo.json: blocks[0].typeCode: 2147483648 is outside the 32-bit integer range"},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":-2147483649}]}",
                    "demo.json: blocks[0].typeCode: -2147483649 is outside the 32-bit integer range"},
        BrokenModel{"{\"name\":\"demo\",\"blocks\":[{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1.5}]}",
                    "demo.json: blocks[0].typeCode: expected an integer"},
        BrokenModel{BLOCK("\"orientation\":4294967296"),
                    "demo.json: blocks[0].orientation: 4294967296 is outside the 32-bit integer range"},
        BrokenModel{BLOCK("\"attributeCode\":true"), "demo.json: blocks[0].attributeCode: expected an integer"},
        BrokenModel{BLOCK("\"intParams\":{\"8\":99999999999}"),
                    "demo.json: blocks[0].intParams.8: 99999999999 is outside the 32-bit integer range"},
        BrokenModel{BLOCK("\"intParams\":{\"x y\":1}"),
                    "demo.json: blocks[0].intParams[\"x y\"]: parameter number is not a decimal 32-bit integer"},
        BrokenModel{BLOCK("\"params\":{\"Criteria\":3}"), "demo.json: blocks[0].params.Criteria: expected a text"},
        BrokenModel{BLOCK("\"params\":{\"a\":\"x\",\"a\":\"y\"}"), "demo.json: blocks[0].params.a: duplicate parameter"},
        BrokenModel{BLOCK("\"typeCode\":2"), "demo.json: blocks[0].typeCode: duplicate member"},
        BrokenModel{BLOCK("\"defaultName\":\"yes\""), "demo.json: blocks[0].defaultName: expected a boolean"},
        BrokenModel{BLOCK("\"chart\":null"), "demo.json: blocks[0].chart: expected a boolean"},
        BrokenModel{BLOCK("\"inputPortDataTypes\":[0,\"8\"]"),
                    "demo.json: blocks[0].inputPortDataTypes[1]: expected an integer"},
        BrokenModel{BLOCK("\"graphics\":{\"namePlacement\":\"top\"}"),
                    "demo.json: blocks[0].graphics.namePlacement: expected an integer"},
        BrokenModel{BLOCK("\"graphics\":[]"), "demo.json: blocks[0].graphics: expected an object (the graphical record)"},
        BrokenModel{BLOCK("\"port\":{\"portName\":[]}"), "demo.json: blocks[0].port.portName: expected a text"},
        BrokenModel{BLOCK("\"blocks\":[{\"name\":\"B\",\"type\":\"T\",\"typeCode\":1,\"name\":\"C\"}]"),
                    "demo.json: blocks[0].blocks[0].name: duplicate member"}));

TEST(ModelLoader, RejectsBrokenFilesNamingTheFile) {
    const std::string path = fixture("host", "model_broken.json");
    EXPECT_EQ(hostErrorOf([&] { kxhost::loadModelFile(path); }),
              path + ": JSON parse error at line 4, column 44 (byte 129): syntax error while parsing object - "
                     "unexpected string literal; expected '}'");
    // A file that cannot be opened is reported as a host error too, with its name in the message.
    // Only the end of the path is compared, since the directory in front depends on the setup.
    EXPECT_THAT(hostErrorOf([&] { kxhost::loadModelFile(fixture("host", "no_such_model.json")); }),
                HasSubstr("no_such_model.json: cannot open file"));
}

TEST(ModelLoader, RejectsTooDeepNesting) {
    std::string json = "{\"name\":\"d\",\"blocks\":[";
    // One block more than the limit: 1001 nested blocks, the innermost with an empty list. The
    // document is well formed, so the refusal can come only from its depth.
    for (int i = 0; i < 1001; ++i) json += "{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1,\"blocks\":[";
    for (int i = 0; i < 1001; ++i) json += "]}";
    // Closes the model's own list and object, which the loops leave open.
    json += "]}";
    EXPECT_THAT(hostErrorOf([&] { kxhost::parseModel(json, "deep.json"); }),
                HasSubstr("blocks nested deeper than 1000 levels"));
}
