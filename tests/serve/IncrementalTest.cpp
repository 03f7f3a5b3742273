// The proof that re-checking only what an edit can affect is right: random
// batches of edits on generated models, and after every batch the findings
// the server holds, and those a client has from its notifications, equal a
// full walk of the edited model. A bad batch must leave model and findings
// as they were.
//
// KX_SERVE_PROPERTY_SCALE (default 1) multiplies the number of batches.
// Under a sanitizer each model takes a quarter of them: every kind of edit,
// and batches refused and taken, still come up dozens of times, and the
// sanitizer reports a fault of memory or threads on the first pass over it.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ModelGenerator.hpp"
#include "ServeSupport.hpp"
#include "support/Sanitizers.hpp"
#include "kxhost/ModelEditor.hpp"
#include "kxhost/ModelWriter.hpp"
#include "text/Text.hpp"

namespace {

using kxtest::Json;

/// The random batches each generated model takes.
std::size_t batchesPerModel() {
    // An unset, zero, negative or non-numeric scale counts as 1, because atoi gives 0 for text
    // without a number. A scale of 3 turns 200 batches into 600.
    const char* text = std::getenv("KX_SERVE_PROPERTY_SCALE");
    const int value = text ? std::atoi(text) : 1;
    return kxtest::sizeForThisBuild<std::size_t>(200, 50) * static_cast<std::size_t>(value > 0 ? value : 1);
}

/// A finding as reports show it, without the server's ID.
Json withoutId(Json finding) {
    // A walk gives its findings no ID, so IDs must go before the two sides can be compared. The
    // parameter is a copy, which leaves the caller's finding intact.
    finding.erase("id");
    return finding;
}

/// The findings of a full walk of the model, in walk order, as the server shows them.
std::vector<Json> walkFindings(const kxhost::CheckSession& session, const kxhost::Model& model, std::vector<Json>& errors) {
    // Violations are turned into the server's own Finding and printed by its findingJson, so a
    // difference found later lies in the content and not in the formatting. A violation without a
    // block leaves the finding's block at its default.
    const kxhost::WalkResult walk = session.walk(model);
    std::vector<Json> list;
    for (const auto& violation : walk.violations) {
        vkcheck::serve::Finding finding;
        finding.result = violation.result;
        finding.checkType = violation.checkType;
        finding.diagnosticJSON = violation.diagnosticJSON;
        finding.help = violation.help;
        if (violation.block) finding.block = violation.block->fullPath();
        list.push_back(withoutId(vkcheck::serve::findingJson(finding)));
    }
    // The caller may pass the same vector again, so what an earlier walk left is dropped first.
    errors.clear();
    for (const auto& failure : walk.errors) errors.push_back(vkcheck::serve::failureJson(failure));
    return list;
}

// Makes comparisons independent of order while still counting duplicates: two equal entries stay
// two strings, so a finding reported twice does not pass for one.
std::vector<std::string> sortedDumps(const std::vector<Json>& list) {
    std::vector<std::string> dumps;
    for (const auto& entry : list) dumps.push_back(entry.dump());
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

// Produces edit batches from one seeded engine, so a failing seed can be run again with the same
// choices. Many edits are impossible on purpose, since refused batches are tested as well as taken
// ones.
class RandomEdits {
public:
    explicit RandomEdits(std::uint64_t seed) : random_(seed) {}

    // The block list is collected afresh for each batch, because the pointers of the last one may
    // no longer be valid after its edits. All edits of a batch choose from the model as it was
    // before the batch, so a later edit can name a block that an earlier one removes.
    Json batch(const kxhost::Model& model) {
        blocks_.clear();
        model.forEachBlock([&](const VKBlock& block) { blocks_.push_back(&block); });
        Json edits = Json::array();
        // One to four edits.
        const std::size_t count = 1 + pick(4);
        for (std::size_t i = 0; i < count; ++i) edits.push_back(edit());
        return edits;
    }

    // `n` must not be zero. A plain remainder of the engine's output gives the same numbers with
    // any standard library, which the standard distributions do not promise.
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    // pick(100) gives 0 to 99, so 0 percent never holds and 100 percent always does.
    bool chance(unsigned percent) { return pick(100) < percent; }

private:
    template <class T, std::size_t N>
    const T& oneOf(const T (&items)[N]) {
        return items[pick(N)];
    }

    // The empty check comes first, because pick(0) would divide by zero. That case is real: random
    // removals can leave a model without blocks.
    Json anyBlock() {
        if (blocks_.empty() || chance(2)) return 424242424242.0;  // no such block
        return blocks_[pick(blocks_.size())]->getHandle();
    }

    // Sixteen names, few enough that they repeat often across blocks. Among them are language
    // keywords, a leading digit, a non-ASCII letter and a slash, which is also the separator in
    // block paths.
    std::string name() {
        static const char* const names[] = {"good_name", "Gain1", "_lead", "trail_", "two__under", "9lives",
                                            "has space", "for", "x", "dot.name", "slash/inside", "näme",
                                            "a_name_that_is_much_too_long_for_the_length_rule_of_the_guidelines_x",
                                            "speed_ctrl", "LimitA", "while"};
        return oneOf(names);
    }

    // Null in 15 of 100 draws: newBlock then leaves the key out, while a setGraphics edit sends
    // the null itself. A mask type can be missing, empty or set, three cases that must not be
    // confused.
    Json graphics() {
        if (chance(15)) return nullptr;
        Json g{{"showName", chance(60)}, {"namePlacement", static_cast<int>(pick(4))}};
        if (chance(40)) g["maskType"] = chance(50) ? "" : "Filter";
        return g;
    }

    // Builds the JSON of a block with the parameters that belong to its type code, and for
    // subsystems possibly a subtree. Calls from outside start at depth 0.
    Json newBlock(int depth) {
        static const std::pair<const char*, int> types[] = {{"Subsystem", 139}, {"PortIn", 70},  {"PortOut", 71},
                                                            {"PortTrigger", 94}, {"Chooser", 141}, {"Product", 104},
                                                            {"Selector", 90},   {"Gain", 5},     {"Delay", 12}};
        // Type name and code are drawn as a pair, so they always agree; the branches below go by
        // the code alone.
        const auto& [type, code] = oneOf(types);
        Json block{{"name", name()}, {"type", type}, {"typeCode", code}};
        if (chance(50)) block["graphics"] = graphics();
        // operator[] inserts a null when the key is missing, so this one test covers both a block
        // that drew no graphics and one whose graphics came out null. The erase removes the key
        // either way.
        if (block["graphics"].is_null()) block.erase("graphics");
        // The key is the number of the integer parameter, written as a string because JSON object
        // keys are strings; the value is 0 or 1.
        if (code == 70 || code == 94) block["intParams"] = {{code == 70 ? "8" : "12", static_cast<int>(pick(2))}};
        if (code == 70 && chance(40)) block["port"] = {{"composite", true}, {"portName", name()}, {"element", "e.f"}};
        if (code == 104) block["params"] = {{"Inputs", chance(50) ? "**/" : "12"}};
        if (code == 141) {
            block["params"] = {{"Criteria", chance(50) ? "u2 ~= 0" : "u1 > 0"}};
            // The first element is a number and not a string, so the JSON library reads this list
            // as an array of two types.
            if (chance(70)) block["inputPortDataTypes"] = {static_cast<int>(pick(3)), 1};
        }
        if (code == 90) {
            block["params"] = {{"DataPortOrder", chance(50) ? "Specify indices" : "Zero-based contiguous"},
                               {"Inputs", chance(50) ? "1" : "3"},
                               {"DataPortForDefault", chance(50) ? "Additional data port" : "Last data port"},
                               {"DiagnosticForDefault", chance(50) ? "None" : "Error"}};
            block["attributeCode"] = static_cast<int>(pick(3));
        }
        if (code == 139) {
            if (chance(15)) block["chart"] = true;
            if (chance(15)) block["virtual"] = true;
            // Subsystems at depths 0, 1 and 2 may have children, so an added block spans at most
            // four levels and the recursion ends.
            if (depth < 3 && chance(60)) {
                Json children = Json::array();
                for (std::size_t i = 0, n = 1 + pick(4); i < n; ++i) children.push_back(newBlock(depth + 1));
                block["blocks"] = std::move(children);
            }
        }
        return block;
    }

    // Draws one of twelve numbers; rename and add have two each and the other kinds one, so each
    // of those two makes up a sixth of the edits. Blocks are drawn without regard to whether the
    // edit makes sense for them.
    Json edit() {
        static const char* const params[] = {"Inputs", "Criteria", "DataPortOrder", "DataPortForDefault",
                                             "DiagnosticForDefault"};
        static const char* const values[] = {"1", "3", "**/", "u2 ~= 0", "u1 > 0", "Specify indices",
                                             "Additional data port", "None", "Error", "12345"};
        switch (pick(12)) {
            case 0:
            case 1: return {{"op", "rename"}, {"block", anyBlock()}, {"name", name()}};
            case 2: return {{"op", "setParam"}, {"block", anyBlock()}, {"name", oneOf(params)}, {"value", oneOf(values)}};
            // Most blocks do not have the parameter drawn here, and removing a missing one is
            // refused, so this is a steady source of refused batches.
            case 3: return {{"op", "removeParam"}, {"block", anyBlock()}, {"name", oneOf(params)}};
            case 4:
                return {{"op", chance(80) ? "setIntParam" : "removeIntParam"},
                        {"block", anyBlock()},
                        {"number", chance(50) ? 8 : 12},
                        {"value", static_cast<int>(pick(2))}};
            case 5: {
                // The orientation is sent in half of these edits, so graphics are also set without
                // it.
                Json e{{"op", "setGraphics"}, {"block", anyBlock()}, {"graphics", graphics()}};
                if (chance(50)) e["orientation"] = static_cast<int>(pick(4));
                return e;
            }
            case 6:
                return {{"op", "setPort"},
                        {"block", anyBlock()},
                        {"port", chance(30) ? Json(nullptr)
                                            : Json{{"composite", chance(60)}, {"portName", name()}, {"element", "a.b"}}}};
            case 7: {
                Json types = Json::array();
                // The bound is drawn once, in the loop's initialiser; drawing it in the condition
                // would change it at every step. It may be 0, so an empty list is sent as well as
                // null.
                for (std::size_t i = 0, n = pick(3); i < n; ++i) types.push_back(static_cast<int>(pick(3)));
                return {{"op", "setCompiledTypes"}, {"block", anyBlock()}, {"types", chance(20) ? Json(nullptr) : types}};
            }
            case 8:
            case 9: {
                Json e{{"op", "add"}, {"parent", chance(20) ? Json(nullptr) : anyBlock()}, {"block", newBlock(0)}};
                // Without an index the server picks the place. With one it is 0 to 2, which can
                // lie past the end of a short list of children.
                if (chance(30)) e["index"] = pick(3);
                return e;
            }
            case 10: return {{"op", "remove"}, {"block", anyBlock()}};
            default: {
                // Block and new parent are drawn independently, so a move can aim at the block
                // itself or at something below it, which the editor has to refuse.
                Json e{{"op", "move"}, {"block", anyBlock()}, {"parent", chance(15) ? Json(nullptr) : anyBlock()}};
                if (chance(30)) e["index"] = pick(3);
                return e;
            }
        }
    }

    // Every draw advances this state, so adding or removing a draw anywhere changes all later
    // batches of a seed.
    std::mt19937_64 random_;
    // Not owned. The pointers are valid only until the model changes, and batch() finishes with
    // them before its edits are sent.
    std::vector<const VKBlock*> blocks_;
};

/// Opens generated models and edits them at random, comparing after every batch.
void editAtRandom(kxtest::ServeClient& client, std::uint64_t seed, std::size_t batches, std::size_t& rejected) {
    // The model travels as text inside the request, so no file is needed.
    std::ostringstream text;
    kxbench::writeModel(text, kxbench::ModelShape{100, seed, "gen", 4});
    const Json opened = client.result("model/open", {{"model", text.str()}});
    const std::string id = opened["model"];
    std::map<std::uint64_t, Json> held;  // what a client has from the answer and the notifications
    for (const Json& finding : opened["findings"]) held[finding["id"]] = finding;

    // Checks three views against a fresh walk: the model's own invariants, the server's answer to
    // model/findings, and the list a client has pieced together from notifications. The invariants
    // come first, since a walk over a damaged model would prove nothing.
    auto compare = [&](std::size_t batch) {
        const vkcheck::serve::Workspace& workspace = *client.server().workspace(id);
        ASSERT_NO_THROW(kxhost::ModelEditor::verify(workspace.model())) << "batch " << batch;
        std::vector<Json> walkErrors;
        const std::vector<Json> walked = walkFindings(*client.server().session(), workspace.model(), walkErrors);
        const Json served = client.result("model/findings", {{"model", id}});
        std::vector<Json> servedList;
        for (const Json& finding : served["findings"]) servedList.push_back(withoutId(finding));
        // Compared in order: the server must keep its findings in walk order, not merely have the
        // right set.
        ASSERT_EQ(servedList, walked) << "seed " << seed << ", after batch " << batch;
        std::vector<Json> servedErrors(served["errors"].begin(), served["errors"].end());
        // The order of errors is left open, so both sides are sorted.
        ASSERT_EQ(sortedDumps(servedErrors), sortedDumps(walkErrors)) << "seed " << seed << ", after batch " << batch;
        std::vector<Json> fromNotes;
        for (const auto& [findingId, finding] : held) fromNotes.push_back(withoutId(finding));
        // `held` is ordered by ID, and a finding that appears late gets its own ID wherever its
        // block stands, so walk order cannot be expected here.
        ASSERT_EQ(sortedDumps(fromNotes), sortedDumps(walked)) << "seed " << seed << ", after batch " << batch;
    };
    // Checks the freshly opened model, so a difference after batch 1 is due to that batch.
    compare(0);

    // The edits get a seed of their own, apart from the model's: model seed 1 goes with edit seed
    // 7920.
    RandomEdits random(seed * 7919 + 1);
    for (std::size_t batch = 1; batch <= batches; ++batch) {
        // Looked up again in each round instead of keeping a reference across edits.
        const kxhost::Model& model = client.server().workspace(id)->model();
        const Json edits = random.batch(model);
        // Taken before the request, so that a refused batch can be shown to have changed nothing,
        // including by those of its edits that were possible.
        const std::string before = kxhost::modelToJson(model);
        const Json response = client.request("model/edit", {{"model", id}, {"edits", edits}});
        if (response.contains("error")) {
            ++rejected;
            // A refused batch leaves `held` alone, so a notification here would put the client out
            // of step.
            EXPECT_TRUE(client.notes().empty()) << "a rejected batch notified";
            ASSERT_EQ(kxhost::modelToJson(client.server().workspace(id)->model()), before)
                << "a rejected batch changed the model: " << response.dump() << "\n" << edits.dump();
        } else {
            // A taken batch sends exactly one notification, even when no finding changed.
            ASSERT_EQ(client.notes().size(), 1u);
            const Json& note = client.notes()[0];
            ASSERT_EQ(note["method"], "model/findingsChanged");
            // Removals are applied before additions. Each must name a finding the client has, so a
            // finding removed twice or never announced fails here and not as a vague difference
            // later.
            for (const Json& gone : note["params"]["removed"])
                ASSERT_EQ(held.erase(gone["id"].get<std::uint64_t>()), 1u) << "removed an unknown finding " << gone.dump();
            // emplace refuses an ID that is still held, which catches a finding announced twice.
            for (const Json& came : note["params"]["added"])
                ASSERT_TRUE(held.emplace(came["id"].get<std::uint64_t>(), came).second) << "added twice " << came.dump();
        }
        // Runs after refused batches too: the findings have to survive a refusal just as the model
        // does.
        compare(batch);
        // An ASSERT inside the lambda leaves only the lambda, so the failure has to be looked for
        // here. Stopping at once prints the batch that caused it, not the many that would fail
        // after it.
        if (testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "the batch: " << edits.dump();
            return;
        }
    }
    // The same server goes on to the next seed, so its model is closed first.
    client.result("model/close", {{"model", id}});
}

TEST(Incremental, RandomEditBatchesKeepTheFindingsOfAFullWalk) {
    kxtest::ServeClient client;
    client.result("initialize");
    std::size_t rejected = 0;
    const std::size_t batches = batchesPerModel();
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        editAtRandom(client, seed, batches, rejected);
        // A fatal failure in a called function does not end the test by itself.
        if (HasFatalFailure()) return;
    }
    // Both kinds of batch were tried many times.
    EXPECT_GT(rejected, batches / 10);
    // With 200 batches per model, 800 are tried: more than 20 must be refused and fewer than 600,
    // so over 200 are taken. Changing the odds in RandomEdits can break these bounds.
    EXPECT_LT(rejected, batches * 3);
}

TEST(Incremental, WithScopeExclusionsRenamesAndMovesChangeWhatIsInScope) {
    kxtest::ServeClient client;
    // Every check excludes the paths below names the random edits use, so renames and moves take blocks in and out.
    Json configuration = Json::parse(R"({"configurations": {"0": {}}})");
    {
        // The shipped configuration replaces the small one above, so the random edits run with its
        // full set of checks.
        std::ifstream in(std::string(KX_RESOURCES_DIR) + "/config/default.json");
        configuration = Json::parse(in);
    }
    client.result("initialize");
    // The third path is two levels deep, so a block can enter or leave it through a rename or move
    // of its parent as well as its own. An edit can thus change findings on blocks it does not
    // name.
    for (auto& [checkId, settings] : configuration["configurations"]["0"].items())
        settings["scope"] = {{"exclude", {"gen/for", "gen/x", "gen/good_name/Gain1"}}};
    const Json set = client.result("configuration/set", {{"configuration", configuration}});
    // No model is open yet, so there is nothing to check again.
    EXPECT_TRUE(set["models"].empty());
    std::size_t rejected = 0;
    // Other seeds than in the test above, so other models and edits.
    for (std::uint64_t seed = 11; seed <= 14; ++seed) {
        editAtRandom(client, seed, batchesPerModel(), rejected);
        if (HasFatalFailure()) return;
    }
}

TEST(Incremental, ConfigurationSetChecksEveryModelAgainAndNotifiesTheDifference) {
    kxtest::ServeClient client;
    client.result("initialize");
    const Json opened = client.result("model/open", {{"file", KXTEST_DEMO_MODEL}});
    std::map<std::uint64_t, Json> held;
    // Kept as a client would keep it, to be brought up to date from the notification alone.
    for (const Json& finding : opened["findings"]) held[finding["id"]] = finding;

    Json configuration;
    {
        std::ifstream in(std::string(KX_RESOURCES_DIR) + "/config/default.json");
        configuration = Json::parse(in);
    }
    // Each check keeps its settings and gets a scope that leaves out one subsystem.
    for (auto& [checkId, settings] : configuration["configurations"]["0"].items())
        settings["scope"] = {{"exclude", {"demo/Controller"}}};
    const Json set = client.result("configuration/set", {{"configuration", configuration}});
    // One open model, one notification.
    ASSERT_EQ(client.notes().size(), 1u);
    const Json& note = client.notes()[0]["params"];
    // The new scope only takes blocks out, so findings may go but none may appear.
    EXPECT_TRUE(note["added"].empty());
    EXPECT_FALSE(note["removed"].empty());
    for (const Json& gone : note["removed"]) {
        // rfind with position 0 can match only at the start, so this tests for a prefix. It
        // accepts the subsystem itself and everything below it.
        EXPECT_EQ(gone["block"].get<std::string>().rfind("demo/Controller", 0), 0u) << gone.dump();
        held.erase(gone["id"].get<std::uint64_t>());
    }
    std::vector<Json> walkErrors;
    std::vector<Json> fromNotes;
    for (const auto& [id, finding] : held) fromNotes.push_back(withoutId(finding));
    // The session is asked for after the change, so the walk runs under the new configuration.
    // "m1" is the ID of the one model this new server has opened.
    EXPECT_EQ(sortedDumps(fromNotes),
              sortedDumps(walkFindings(*client.server().session(), client.server().workspace("m1")->model(), walkErrors)));

    // A configuration that cannot be read changes nothing.
    const Json bad = client.request("configuration/set", {{"configuration", "/nonexistent/config.json"}});
    ASSERT_TRUE(bad.contains("error"));
    // The message has to name the path, so that a user can tell which file could not be read.
    EXPECT_NE(bad["error"]["message"].get<std::string>().find("/nonexistent/config.json"), std::string::npos);
    EXPECT_TRUE(client.notes().empty());
    // The client's count still fits, so the failed request did not drop or repeat findings.
    EXPECT_EQ(client.result("model/findings", {{"model", "m1"}})["findings"].size(), held.size());
}

}  // namespace
