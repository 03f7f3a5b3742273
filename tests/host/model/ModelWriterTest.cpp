// The model format's tables as the writer and the reader use them: the
// layout the server's model/save writes, which member is left out when it
// holds its default, a stream of blocks that reads back as the model it
// describes, and names that only look like a member's.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModelGenerator.hpp"
#include "kxhost/ModelWriter.hpp"
#include "support/Models.hpp"

namespace {

/// Every member of the format, in an order of its own, with spaces and a
/// default given outright that the writer leaves out.
constexpr const char* kEveryMember = R"({ "blocks": [
  { "chart": true, "function": true, "virtual": true, "subsystem": false, "defaultName": true,
    "typeCode": 139, "type": "Subsystem", "name": "S\"1\n",
    "attributeCode": 3, "orientation": 2, "inputPortDataTypes": [0, 8], "intParams": {"12": -1, "8": 2},
    "params": {"b": "two", "a": "\u00e9"}, "graphics": {"maskType": "M", "namePlacement": 1, "showName": true},
    "blocks": [
      { "name": "p", "type": "PortIn", "typeCode": 70, "orientation": 0, "blocks": [],
        "port": {"element": "e", "portName": "n", "composite": true}, "graphics": {} },
      { "name": "g", "type": "Gain", "typeCode": 5, "subsystem": true, "params": {}, "intParams": {} } ] },
  { "name": "T", "type": "Subsystem", "typeCode": 139, "subsystem": true } ],
  "name": "every" })";

// Top-level blocks each stand on a line of their own, while nested blocks run on without a break.
// The default of "subsystem" follows the type code: S has 139 and needs its false written, T has
// 139 and drops its true, and the Gain with 5 keeps its true. An empty "graphics" still comes back
// with both showName and namePlacement, but orientation 0 and empty params, intParams and nested
// blocks vanish. Entries inside params and intParams keep their input order, so "b" precedes "a"
// and "12" precedes "8".
constexpr const char* kEveryMemberSaved =
    "{\"name\":\"every\",\"blocks\":[\n"
    "{\"name\":\"S\\\"1\\n\",\"type\":\"Subsystem\",\"typeCode\":139,\"defaultName\":true,\"subsystem\":false,"
    "\"virtual\":true,\"function\":true,\"chart\":true,\"params\":{\"b\":\"two\",\"a\":\"\xC3\xA9\"},"
    "\"intParams\":{\"12\":-1,\"8\":2},\"inputPortDataTypes\":[0,8],\"orientation\":2,\"attributeCode\":3,"
    "\"graphics\":{\"showName\":true,\"namePlacement\":1,\"maskType\":\"M\"},\"blocks\":["
    "{\"name\":\"p\",\"type\":\"PortIn\",\"typeCode\":70,\"graphics\":{\"showName\":false,\"namePlacement\":0},"
    "\"port\":{\"composite\":true,\"portName\":\"n\",\"element\":\"e\"}},"
    "{\"name\":\"g\",\"type\":\"Gain\",\"typeCode\":5,\"subsystem\":true}]},\n"
    "{\"name\":\"T\",\"type\":\"Subsystem\",\"typeCode\":139}\n"
    "]}\n";

TEST(ModelWriter, WritesEveryMemberInTheFormatsOrderAndLeavesDefaultsOut) {
    const auto model = kxtest::model(kEveryMember);
    EXPECT_EQ(kxhost::modelToJson(*model), kEveryMemberSaved);
    // The saved text has to be a fixed point: a default the writer drops must be the same one the
    // reader fills in, or the second text would differ from the first.
    EXPECT_EQ(kxhost::modelToJson(*kxtest::model(kEveryMemberSaved)), kEveryMemberSaved) << "read back, written again";
}

TEST(ModelWriter, WritesABlockWithOrWithoutItsSubtree) {
    const auto model = kxtest::model(kEveryMember);
    const VKBlock& first = *model->blocks().front();
    const std::string alone = kxhost::blockToJson(first, false);
    // S has two children, so the missing "blocks" here comes from the false argument and not from
    // an empty list.
    EXPECT_EQ(alone.find("\"blocks\""), std::string::npos) << alone;
    EXPECT_EQ(alone.back(), '}');
    const std::string whole = kxhost::blockToJson(first, true);
    const std::string saved = kEveryMemberSaved;
    // The first raw line break in the saved text is the one after the model's opening bracket,
    // since the one in the name S"1 is written as a backslash and an n. The block's text therefore
    // starts right behind it, and nothing of the separator that follows belongs to the block.
    EXPECT_EQ(whole, saved.substr(saved.find('\n') + 1, whole.size()));
}

TEST(ModelWriter, AnEmptyModelKeepsItsListOfBlocks) {
    // A nested block drops an empty list, but the model writes its own even when the input has
    // none. The break after the bracket stays too, which gives "[", a line break and "]}".
    EXPECT_EQ(kxhost::modelToJson(*kxtest::model(R"({"name": "empty"})")), "{\"name\":\"empty\",\"blocks\":[\n]}\n");
}

// Fills just the three members that every written block carries; the tests switch on the optional
// ones through the record's flags.
kxhost::BlockRecord record(const std::string& name, const std::string& type, std::int32_t code) {
    kxhost::BlockRecord block;
    block.name = name;
    block.typeName = type;
    block.typeCode = code;
    return block;
}

TEST(ModelWriter, AStreamOfBlocksReadsBackAsTheModelItDescribes) {
    kxhost::BlockRecord outer = record("outer", "Subsystem", 139);
    // The flags, not the values, decide what is written: with hasMask set, the empty maskType
    // still appears as "maskType":"".
    outer.hasGraphics = outer.hasMask = true;
    outer.maskType = "";
    kxhost::BlockRecord port = record("in", "PortIn", 70);
    port.hasPort = port.composite = true;
    port.portName = "bus";
    port.intParams = {{8, 0}};
    kxhost::BlockRecord plain = record("gain", "Gain", 5);
    // The type code 5 does not imply a subsystem, so this true differs from the default and is
    // written. The outer block leaves both fields alone and gets no "subsystem" member.
    plain.subsystem = plain.subsystemGiven = true;
    plain.params = {{"Inputs", u"2"}};
    // The list stays empty, yet the flag makes the writer put out "inputPortDataTypes":[], which
    // the reader must keep apart from an absent member.
    plain.hasPortTypes = true;

    std::ostringstream out;
    kxhost::ModelWriter writer(out);
    writer.beginModel("streamed");
    // Nesting follows from the calls alone: a block begun before the previous one has ended
    // becomes its child. Here "in" and the first "gain" fall inside "outer", and the second "gain"
    // starts after outer's endBlock and so lands at the top level.
    writer.beginBlock(outer);
    writer.beginBlock(port);
    writer.endBlock();
    writer.beginBlock(plain);
    writer.endBlock();
    writer.endBlock();
    writer.beginBlock(plain);
    writer.endBlock();
    writer.endModel();

    const std::string gain =
        R"({"name":"gain","type":"Gain","typeCode":5,"subsystem":true,"params":{"Inputs":"2"},"inputPortDataTypes":[]})";
    EXPECT_EQ(out.str(), "{\"name\":\"streamed\",\"blocks\":[\n"
                         "{\"name\":\"outer\",\"type\":\"Subsystem\",\"typeCode\":139,"
                         "\"graphics\":{\"showName\":false,\"namePlacement\":0,\"maskType\":\"\"},\"blocks\":["
                         "{\"name\":\"in\",\"type\":\"PortIn\",\"typeCode\":70,\"intParams\":{\"8\":0},"
                         "\"port\":{\"composite\":true,\"portName\":\"bus\",\"element\":\"\"}}," +
                             gain + "]},\n" + gain + "\n]}\n");
    const auto model = kxtest::model(out.str());
    // The four are outer, in, and gain twice, because the same record was streamed once as a child
    // and once at the top level.
    EXPECT_EQ(model->blockCount(), 4u);
    EXPECT_EQ(kxhost::modelToJson(*model), out.str());
}

TEST(ModelWriter, WritesTheGeneratedModelsAsTheGeneratorDoes) {
    for (const std::uint64_t seed : {1u, 42u}) {
        std::ostringstream generated;
        kxbench::writeModel(generated, kxbench::ModelShape{3000, seed, "gen", 5});
        // The comparison is byte for byte, so a change to the layout or to the omitted defaults
        // has to be made in the generator and in the writer together.
        EXPECT_EQ(kxhost::modelToJson(*kxtest::model(generated.str())), generated.str()) << "seed " << seed;
    }
}

TEST(ModelReader, TakesNamesThatShareAMembersLengthAndFirstLetterForUnknownMembers) {
    // A reader that picks a member by length and first letter must still compare the whole name.
    // Taking "nbme" for "name" would rename the block to x, and "typo" or "pert" would put a
    // number or a list where "type" or "port" belongs. "Name" checks case, "blocksX" a longer
    // name, and the empty key a name without a first letter.
    const auto model = kxtest::model(R"({"name":"m","nbme":5,"blocks":[
        {"name":"A","type":"T","typeCode":1,"nbme":"x","typo":5,"pert":[],"Name":"B","blocksX":{},"c":1,"":2}]})");
    EXPECT_EQ(kxhost::modelToJson(*model), "{\"name\":\"m\",\"blocks\":[\n{\"name\":\"A\",\"type\":\"T\",\"typeCode\":1}\n]}\n");
}

}  // namespace
