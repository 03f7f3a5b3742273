// The model editor keeps a model whole: after every edit the invariants hold,
// a failed or rolled-back edit leaves the model as it was, and what is saved
// reads back as the same model.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kxhost/HostError.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/ModelWriter.hpp"
#include "support/HostFixture.hpp"

namespace {

using kxhost::ModelEditor;

// Six blocks, chosen so that every edit below has something to change: `a1` has a text and an
// integer parameter, `p` has port data, graphics and compiled types to take away, `deep` lies
// inside a chart, and `B` is empty and free to move. Paths, values and the block count are
// repeated in the tests, so a change here must be followed there.
constexpr const char* kModel = R"({"name": "m", "blocks": [
  {"name": "A", "type": "Subsystem", "typeCode": 139, "blocks": [
    {"name": "a1", "type": "Gain", "typeCode": 5, "params": {"Inputs": "2"}, "intParams": {"8": 1}},
    {"name": "chart", "type": "Subsystem", "typeCode": 139, "chart": true, "blocks": [
      {"name": "deep", "type": "Gain", "typeCode": 5}]}]},
  {"name": "p", "type": "PortIn", "typeCode": 70, "port": {"composite": true, "portName": "bus", "element": "x"},
   "graphics": {"showName": true, "namePlacement": 1, "maskType": "M"}, "inputPortDataTypes": [1, 2]},
  {"name": "B", "type": "Subsystem", "typeCode": 139}]})";

// The path is looked up at the moment of the call, so it must fit the model as edited so far: once
// `m/A` is renamed, its blocks are found below the new name. The handle itself stays the same.
double handleOf(const kxhost::Model& model, const std::string& path) { return kxtest::block(model, path)->getHandle(); }

// One edit, usable alone or as part of a longer batch.
struct EditCase {
    // Also the key by which the batch test leaves cases out, so renaming a case can change that
    // test.
    const char* name;
    // Gets the model as well as the editor, because handles are looked up when the edit runs; each
    // test has its own model.
    std::function<void(ModelEditor&, const kxhost::Model&)> edit;
};

// The order matters to the batch test, which runs the cases one after another on a single model.
// There `add` fills `m/B` before `moveIntoChart` takes that block away, and after that the path
// `m/B` no longer exists. A new case must change the model as it first stands, or the rollback
// test fails.
const std::vector<EditCase>& editCases() {
    static const std::vector<EditCase> cases = {
        {"rename", [](ModelEditor& e, const kxhost::Model& m) { e.rename(handleOf(m, "m/A"), "Renamed"); }},
        {"setTextParam", [](ModelEditor& e, const kxhost::Model& m) { e.setTextParam(handleOf(m, "m/A/a1"), "Inputs", "3"); }},
        {"addTextParam", [](ModelEditor& e, const kxhost::Model& m) { e.setTextParam(handleOf(m, "m/A/a1"), "New", "v"); }},
        {"removeTextParam", [](ModelEditor& e, const kxhost::Model& m) { e.removeTextParam(handleOf(m, "m/A/a1"), "Inputs"); }},
        {"setIntParam", [](ModelEditor& e, const kxhost::Model& m) { e.setIntParam(handleOf(m, "m/A/a1"), 8, 0); }},
        {"removeIntParam", [](ModelEditor& e, const kxhost::Model& m) { e.removeIntParam(handleOf(m, "m/A/a1"), 8); }},
        {"setGraphics", [](ModelEditor& e, const kxhost::Model& m) {
             // B starts without graphics, so this creates them instead of overwriting.
             e.setGraphics(handleOf(m, "m/B"), kxhost::GraphicsSpec{true, 3, std::string("Mask")});
         }},
        {"removeGraphics", [](ModelEditor& e, const kxhost::Model& m) { e.setGraphics(handleOf(m, "m/p"), std::nullopt); }},
        {"setOrientation", [](ModelEditor& e, const kxhost::Model& m) { e.setOrientation(handleOf(m, "m/p"), 2); }},
        {"setPortOnPort", [](ModelEditor& e, const kxhost::Model& m) {
             // Turns a composite port into a plain one, so the block was a port before and after;
             // `makePort` and `unmakePort` cover the change of kind.
             e.setPort(handleOf(m, "m/p"), kxhost::PortSpec{false, "q", ""});
         }},
        {"makePort", [](ModelEditor& e, const kxhost::Model& m) { e.setPort(handleOf(m, "m/A"), kxhost::PortSpec{true, "b", "e"}); }},
        {"unmakePort", [](ModelEditor& e, const kxhost::Model& m) { e.setPort(handleOf(m, "m/p"), std::nullopt); }},
        {"setCompiledTypes", [](ModelEditor& e, const kxhost::Model& m) {
             e.setCompiledTypes(handleOf(m, "m/A/a1"), std::vector<std::int32_t>{7});
         }},
        {"removeCompiledTypes", [](ModelEditor& e, const kxhost::Model& m) { e.setCompiledTypes(handleOf(m, "m/p"), std::nullopt); }},
        {"add", [](ModelEditor& e, const kxhost::Model& m) {
             // Adds a block with a child, so a whole subtree is registered and, on rollback, taken
             // out again.
             e.add(handleOf(m, "m/B"), 0,
                   R"({"name": "n", "type": "Subsystem", "typeCode": 139, "blocks": [{"name": "k", "type": "T", "typeCode": 1}]})");
         }},
        {"addTop", [](ModelEditor& e, const kxhost::Model&) { e.add(0, 1, R"({"name": "top", "type": "T", "typeCode": 1})"); }},
        {"remove", [](ModelEditor& e, const kxhost::Model& m) { e.remove(handleOf(m, "m/A")); }},
        {"moveIntoChart", [](ModelEditor& e, const kxhost::Model& m) { e.move(handleOf(m, "m/B"), handleOf(m, "m/A/chart"), 0); }},
        {"moveOutOfChart", [](ModelEditor& e, const kxhost::Model& m) { e.move(handleOf(m, "m/A/chart/deep"), 0, 0); }},
        {"moveWithin", [](ModelEditor& e, const kxhost::Model& m) { e.move(handleOf(m, "m/B"), 0, 0); }},
    };
    return cases;
}

TEST(ModelEditor, EveryEditKeepsTheInvariantsAndRollsBackToTheSameModel) {
    for (const EditCase& c : editCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh model, so a fault in one rollback cannot spoil the next case.
        auto model = kxtest::model(kModel);
        const std::string before = kxhost::modelToJson(*model);
        {
            ModelEditor editor(*model);
            c.edit(editor, *model);
            // Checked while the batch is still open: the invariants hold after each edit, not just
            // at the commit.
            EXPECT_NO_THROW(ModelEditor::verify(*model));
            // An edit without effect would pass the rollback check for free.
            EXPECT_NE(kxhost::modelToJson(*model), before) << "the edit changed nothing";
            editor.rollback();
        }
        // Checked again once the editor is gone, so its destructor must not disturb a model
        // already rolled back.
        EXPECT_NO_THROW(ModelEditor::verify(*model));
        EXPECT_EQ(kxhost::modelToJson(*model), before);
    }
}

TEST(ModelEditor, AllEditsInOneBatchCommitAndSaveAsTheSameModel) {
    auto model = kxtest::model(kModel);
    ModelEditor editor(*model);
    for (const EditCase& c : editCases()) {
        const std::string name = c.name;
        // Later edits name these blocks by path; the rename comes last.
        if (name == "remove" || name == "unmakePort" || name == "moveWithin" || name == "rename") continue;
        c.edit(editor, *model);
        ASSERT_NO_THROW(ModelEditor::verify(*model)) << c.name;
    }
    // Comes after the cases because they find their blocks through `m/A`. It changes the path of
    // everything below, which the checks at the end use.
    editor.rename(handleOf(*model, "m/A"), "Renamed");
    editor.commit();
    // A broken invariant throws, and the uncaught exception fails the test.
    ModelEditor::verify(*model);
    const std::string saved = kxhost::modelToJson(*model);
    auto reread = kxtest::model(saved);
    // Saving, reading and saving again must give the same text, so nothing that is written gets
    // lost or altered on reading.
    EXPECT_EQ(kxhost::modelToJson(*reread), saved);
    EXPECT_EQ(reread->blockCount(), model->blockCount());

    // Paths and chart ancestry as read back equal the edited ones.
    std::vector<std::pair<std::string, bool>> edited, read;
    // Path and chart ancestry depend on a block's parents, not on its own data. Reading works them
    // out from scratch, which shows whether the moves and the rename updated them all the way
    // down.
    model->forEachBlock([&](const VKBlock& b) { edited.emplace_back(b.fullPath(), b.isInsideChart()); });
    reread->forEachBlock([&](const VKBlock& b) { read.emplace_back(b.fullPath(), b.isInsideChart()); });
    EXPECT_EQ(edited, read);
    // B went into the chart and `deep` came out, so the flag had to change in both directions.
    EXPECT_TRUE(kxtest::block(*model, "m/Renamed/chart/B")->isInsideChart());
    EXPECT_FALSE(kxtest::block(*model, "m/deep")->isInsideChart());
}

/// A batch of 2·10^5 parameter edits of one block: each edit finds the entry
/// through the editor's index, which must follow appends, overwrites, an
/// erased entry and the block changing class; undoing them all gives the
/// model back.
TEST(ModelEditor, ABatchOfManyParameterEditsOfOneBlockKeepsTheListsAndRollsBack) {
    // Even, so the last name, p49999, has an odd number and keeps its first value.
    constexpr int kNames = 50000;
    auto model = kxtest::model(kModel);
    const std::string before = kxhost::modelToJson(*model);
    // Taken once and used throughout; the handle has to outlast the change of class below.
    const double a1 = handleOf(*model, "m/A/a1");
    {
        ModelEditor editor(*model);
        for (int i = 0; i < kNames; ++i) {
            editor.setTextParam(a1, "p" + std::to_string(i), "first");
            // Numbers start at 100, clear of parameter 8, which the block already has and which
            // must come through unchanged.
            editor.setIntParam(a1, i + 100, 1);
        }
        // Overwrites the even ones, so neighbouring entries differ and an index that is off by one
        // shows up in the checks.
        for (int i = 0; i < kNames; i += 2) {
            editor.setTextParam(a1, "p" + std::to_string(i), "second");
            editor.setIntParam(a1, i + 100, 2);
        }
        // Erasing from the middle shifts every later entry by one place, so positions remembered
        // for them are out of date.
        editor.removeTextParam(a1, "p10");
        editor.removeIntParam(a1, 110);
        for (int i = 11; i <= 31; ++i) {  // searched in turn at first, then through a hash of the moved entries
            editor.setTextParam(a1, "p" + std::to_string(i), "after the erase");
            editor.setIntParam(a1, i + 100, 3);
        }
        editor.setPort(a1, kxhost::PortSpec{false, "q", ""});  // a new object holds the lists now
        editor.setTextParam(a1, "p14", "on the port block");
        // The name was erased, so this adds a new entry at the end instead of going back to the
        // old place.
        editor.setTextParam(a1, "p10", "back");
        // The names run from p0 to p49999, so this one was never set.
        EXPECT_THROW(editor.removeTextParam(a1, "p" + std::to_string(kNames)), kxhost::HostError);

        // Fetched after setPort, which put another object in the block's place; a reference taken
        // earlier would refer to the old one.
        const VKBlock& block = editor.block(a1);
        // The parameter from the original model must survive both the thousands of additions and
        // the change of class.
        ASSERT_NE(block.findParam("Inputs"), nullptr);
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("Inputs")), "2");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p0")), "second");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p1")), "first");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p11")), "after the erase");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p31")), "after the erase");
        // Just past the range rewritten after the erase, so it still has the value given to even
        // numbers.
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p32")), "second");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p14")), "on the port block");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p10")), "back");
        EXPECT_EQ(fl::i18n::to_string(*block.findParam("p" + std::to_string(kNames - 1))), "first");
        EXPECT_EQ(block.getIntParam(8), 1);
        // Parameter n belongs to index n - 100: 100 is even and was overwritten with 2, 101 is odd
        // and stays 1, and 111 to 131 were set to 3 after the erase.
        EXPECT_EQ(block.getIntParam(100), 2);
        EXPECT_EQ(block.getIntParam(101), 1);
        EXPECT_EQ(block.getIntParam(111), 3);
        EXPECT_EQ(block.getIntParam(131), 3);
        EXPECT_EQ(block.getIntParam(132), 2);
        // Unlike p10, this one was not put back, and reading a missing integer parameter throws.
        EXPECT_THROW(block.getIntParam(110), kxhost::HostError);
        // Each name once, the one put back after the erase last.
        const std::string saved = kxhost::modelToJson(*model);
        // The first and last match are the same, so the name occurs once. The closing quote and
        // colon in the search text keep p100 and the like from matching.
        EXPECT_EQ(saved.find("\"p10\":"), saved.rfind("\"p10\":"));
        EXPECT_LT(saved.find("\"p" + std::to_string(kNames - 1) + "\":"), saved.find("\"p10\":"));
        EXPECT_NO_THROW(ModelEditor::verify(*model));
    }
    // The editor went out of scope without a commit, and that alone must undo the whole batch.
    EXPECT_EQ(kxhost::modelToJson(*model), before);
}

TEST(ModelEditor, ImpossibleEditsThrowAndChangeNothing) {
    auto model = kxtest::model(kModel);
    const std::string before = kxhost::modelToJson(*model);
    // These handles are used by all the cases, so every rollback must also leave them naming the
    // same blocks.
    const double a = handleOf(*model, "m/A");
    const double deep = handleOf(*model, "m/A/chart/deep");
    // `deep` lies two levels below `A`, so "below itself" needs a search up the parents, not a
    // look at the direct one. The broken block lacks its type code, and the last name contains the
    // byte 0xff, which never occurs in UTF-8.
    const std::vector<std::pair<const char*, std::function<void(ModelEditor&)>>> cases = {
        {"unknown handle", [](ModelEditor& e) { e.rename(987654321.0, "x"); }},
        {"below itself", [&](ModelEditor& e) { e.move(a, deep, 0); }},
        {"onto itself", [&](ModelEditor& e) { e.move(a, a, 0); }},
        {"missing parameter", [&](ModelEditor& e) { e.removeTextParam(a, "Nope"); }},
        {"missing integer parameter", [&](ModelEditor& e) { e.removeIntParam(a, 99); }},
        {"broken block", [&](ModelEditor& e) { e.add(a, 0, R"({"name": "x", "type": "T"})"); }},
        {"two blocks", [&](ModelEditor& e) {
             // Two objects joined by a comma: the text must be refused as a whole, not read as far
             // as the first block.
             e.add(a, 0, R"({"name": "x", "type": "T", "typeCode": 1}, {"name": "y", "type": "T", "typeCode": 1})");
         }},
        {"invalid name", [&](ModelEditor& e) { e.rename(a, std::string("bad\xff", 4)); }},
    };
    for (const auto& [name, edit] : cases) {
        SCOPED_TRACE(name);
        ModelEditor editor(*model);
        // A valid edit goes first, so the rollback has real work to do after the failure.
        editor.rename(handleOf(*model, "m/B"), "first edit of the batch");
        EXPECT_THROW(edit(editor), kxhost::HostError);
        // The failed edit does not end the batch; the editor can still be rolled back afterwards.
        editor.rollback();
        EXPECT_EQ(kxhost::modelToJson(*model), before);
        ModelEditor::verify(*model);
    }
}

TEST(ModelEditor, TooDeepIsRefused) {
    // c0 is left open here. The loop nests c1 to c599 inside it, 599 closing pairs end those, and
    // the last brace ends c0, which makes 600 levels.
    std::string chain = R"({"name": "c0", "type": "S", "typeCode": 139)";
    for (int i = 1; i < 600; ++i) chain += R"(, "blocks": [{"name": "c)" + std::to_string(i) + R"(", "type": "S", "typeCode": 139)";
    for (int i = 1; i < 600; ++i) chain += "}]";
    chain += "}";
    auto model = kxtest::model(R"({"name": "m", "blocks": [)" + chain + "," +
                               R"({"name": "other", "type": "S", "typeCode": 139}]})");
    double bottom = 0;
    model->forEachBlock([&](const VKBlock& b) {
        // The name is needed as well, because `other` has no children either.
        if (b.children().empty() && b.getName().str() == u"c599") bottom = b.getHandle();
    });
    ModelEditor editor(*model);
    const double other = handleOf(*model, "m/other");
    editor.add(other, 0, chain);  // 600 levels below a top-level block: allowed
    // `bottom` is at level 600, and 600 more would make 1200. The depth of the parent and that of
    // the new subtree have to be added up; either alone is allowed.
    EXPECT_THROW(editor.add(bottom, 0, chain), kxhost::HostError);
    // Depends on the add above: `other` now has 601 levels of its own, which would reach 1201
    // below `bottom`. Without that add the move would be one level deeper than the chain, a depth
    // allowed above.
    EXPECT_THROW(editor.move(other, bottom, 0), kxhost::HostError);
    // The two refused edits leave the batch usable, and its accepted edit is kept.
    editor.commit();
    ModelEditor::verify(*model);
}

TEST(ModelEditor, HandlesOfRemovedBlocksNameNothingAndAddedOnesAreFound) {
    auto model = kxtest::model(kModel);
    const double a = handleOf(*model, "m/A");
    const double deep = handleOf(*model, "m/A/chart/deep");
    double added = 0;
    {
        ModelEditor editor(*model);
        // Parent 0 stands for the top level of the model.
        added = editor.add(0, 0, R"({"name": "n", "type": "T", "typeCode": 1})");
        editor.remove(a);
        // The handle stops naming the block at once, before the commit, and so do those of the
        // blocks below it.
        EXPECT_EQ(kxhost::blockByHandle(a), nullptr);
        EXPECT_EQ(kxhost::blockByHandle(deep), nullptr);
        EXPECT_THROW(editor.rename(deep, "x"), kxhost::HostError);  // removed in this batch
        editor.commit();
    }
    EXPECT_EQ(kxhost::blockByHandle(a), nullptr);
    // The handle given out during the batch is still good after the commit.
    ASSERT_NE(kxhost::blockByHandle(added), nullptr);
    EXPECT_EQ(kxhost::blockByHandle(added)->fullPath(), "m/n");
    EXPECT_EQ(model->blockCount(), 3u);  // six, one added, A with three below it removed
    ModelEditor::verify(*model);

    // An added and then removed block gives its handle up; another model's handles stay apart.
    auto other = kxtest::model(kModel);
    {
        ModelEditor editor(*model);
        // Removed in a later batch than the one that added it, so the handle had already been
        // committed.
        editor.remove(added);
        editor.commit();
    }
    EXPECT_EQ(kxhost::blockByHandle(added), nullptr);
    // The lookup spans all open models, so two models made from the same text must still have
    // different handles.
    EXPECT_EQ(kxhost::modelOf(*kxhost::blockByHandle(handleOf(*other, "m/A"))), other.get());
    // Destroying one model must take its own handles out of the shared lookup and leave the
    // other's in place.
    model.reset();
    EXPECT_NE(kxhost::blockByHandle(handleOf(*other, "m/A/a1")), nullptr);
}

TEST(ModelEditor, APortBlockBecomesPlainAndBackKeepingHandleAndPlace) {
    auto model = kxtest::model(kModel);
    const double a = handleOf(*model, "m/A");
    ModelEditor editor(*model);
    // `A` is a plain subsystem with two children. Becoming a port needs an object of another
    // class, so the block is replaced and its contents move over.
    editor.setPort(a, kxhost::PortSpec{true, "bus", "el"});
    // Looked up again by handle, since a pointer from before the edit would refer to the replaced
    // object.
    const VKBlock* port = kxhost::blockByHandle(a);
    ASSERT_NE(dynamic_cast<const NumberedPortBlock*>(port), nullptr);
    EXPECT_TRUE(vk::interfaceModel::utils::isCompositePortBlock(port));
    EXPECT_EQ(port->children().size(), 2u);
    // The children have to point to the new object; a parent pointer left as it was would lead to
    // the old one.
    EXPECT_EQ(port->children()[0]->parent(), port);
    editor.setPort(a, std::nullopt);
    EXPECT_EQ(dynamic_cast<const NumberedPortBlock*>(kxhost::blockByHandle(a)), nullptr);
    editor.commit();
    ModelEditor::verify(*model);
    // After two replacements the same path still leads to the same handle.
    EXPECT_EQ(kxtest::block(*model, "m/A")->getHandle(), a);
}

TEST(ModelEditor, SaveWritesTheFileWholeOrNamesIt) {
    auto model = kxtest::model(kModel);
    const auto file = std::filesystem::temp_directory_path() / "kx-model-editor-save.json";
    kxhost::saveModelFile(*model, file.string());
    // Compares the texts of both models, so the file is checked by what it reads back as.
    EXPECT_EQ(kxhost::modelToJson(*kxhost::loadModelFile(file.string())), kxhost::modelToJson(*model));
    std::filesystem::remove(file);
    try {
        kxhost::saveModelFile(*model, "/nonexistent-folder/x.json");
        // Reached only if saving into a missing folder raised no error.
        FAIL() << "no error";
    } catch (const kxhost::HostError& error) {
        // The message must contain the full path, so that the user learns which file was not
        // written.
        EXPECT_NE(std::string(error.what()).find("/nonexistent-folder/x.json"), std::string::npos) << error.what();
    }
}

TEST(ModelEditor, TheDemoModelSavesAsItReads) {
    auto demo = kxhost::loadModelFile(KXTEST_DEMO_MODEL);
    const std::string saved = kxhost::modelToJson(*demo);
    // Compares two saved texts and not the file itself, whose spacing or key order may differ from
    // what the writer produces.
    EXPECT_EQ(kxhost::modelToJson(*kxtest::model(saved)), saved);
}

}  // namespace
