// Every leaf check prepares its record for every block it is handed, in scope
// or not, of its type or not, with a finding or not, and in its frame's order:
// the work is watched through the runtime (the service's collection, the
// records made, the catalog look-ups and the scope test), one table over all
// leaves and one model of blocks that each leaf judges differently.

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "checks/blocks/DB_0142.hpp"
#include "checks/blocks/HD_0001.hpp"
#include "checks/blocks/JC_0081.hpp"
#include "checks/blocks/JC_0141.hpp"
#include "checks/blocks/JC_0610.hpp"
#include "checks/blocks/JC_0630.hpp"
#include "checks/naming/BlockNamingChecks.hpp"
#include "checks/naming/JC_0243.hpp"
#include "checks/naming/JC_0244.hpp"
#include "checks/naming/JC_0247.hpp"
#include "checks/naming/NamingRules.hpp"
#include "checks/naming/PortNamingChecks.hpp"
#include "checks/naming/SubsystemNamingChecks.hpp"
#include "support/HostFixture.hpp"
#include "support/WorkLog.hpp"

namespace {

using namespace vkcheck_stelm;
using nlohmann::json;
namespace patterns = vkcheck_stelm::naming_patterns;

/// The steps a leaf's checkBlock makes before and at its scope test.
enum class Frame {
    // For jc_0610_a the scope event must read "scope flag=1 algo=jc_0610_a", so both values are in
    // the record before the scope is tested.
    CollectionRecordFlags,  // collection, record, flag and algorithm ID, scope test
    // Here the scope event shows flag 0 and an empty algorithm ID.
    CollectionRecord,       // collection, record as the mixin made it, scope test
    // The same steps as CollectionRecord, but with the service's collection fetched only after the
    // record and its texts.
    RecordCollection,       // record as the mixin made it, collection, scope test
    // A block without a finding leaves no record event in the log.
    RecordsOnFindingsOnly,  // collection, scope test; records only for a finding
};

// One row per leaf check: how to make it, which order of steps it follows and which blocks of the
// judged model it must report.
struct Leaf {
    const char* label;
    std::function<std::unique_ptr<edittimecheck::CheckBase>()> make;
    Frame frame;
    const char* messageCatalog;  // the record's texts come from here, under the key
    const char* key;
    // Compared as a whole, so a missing block fails the test just as an extra one does.
    std::set<std::string> reported;  // full paths of the blocks with a finding
};

// GoogleTest finds this by argument-dependent lookup and prints the label in failure messages;
// without it a Leaf would be shown as raw bytes.
void PrintTo(const Leaf& leaf, std::ostream* out) { *out << leaf.label; }

// Shared by the table of leaves and the configuration, so that a leaf and its scope settings use
// the same ID.
constexpr char kJc0201[] = "morvane.orvik.jc_0201";
constexpr char kJc0211[] = "morvane.orvik.jc_0211";
constexpr char kJc0231[] = "morvane.orvik.jc_0231";

// Copies the arguments into the closure, because the factory runs later, once in each test. String
// literals and character arrays decay to pointers here, so they must have static storage.
template <class T, class... Args>
std::function<std::unique_ptr<edittimecheck::CheckBase>()> maker(Args... args) {
    return [=] { return std::unique_ptr<edittimecheck::CheckBase>(new T(args...)); };
}

// 64 characters is one more than the default upper bound of 63. The three strings must be defined
// above kLeaves, which reads them during its own initialisation, and their different letters keep
// the paths apart.
const std::string kLong64(64, 'L');
const std::string kSub64(64, 'S');
const std::string kPort64(64, 'P');

// The model is named m, so Sub/9b-x__ becomes m/Sub/9b-x__, the form in which fullPath reports it.
std::string at(const std::string& name) { return "m/" + name; }

// One name may break several rules: 9s-x__ has a hyphen, a leading digit, and a trailing and
// double underscore, so it appears under jc_0201_a, b, d and e. An empty set is a real
// expectation: for jc_0231_c the names with a leading underscore in scope belong to a subsystem
// and a port, which that rule does not judge. No row lists a path below m/Out. A new leaf needs a
// row here, and a new block may change several sets.
const std::vector<Leaf> kLeaves = {
    // Subsystem names: Sub, _Bad_, 9s-x__, for and the long one are judged.
    {"jc_0201_a", maker<SubsystemNamingRegexCheck>(kJc0201, "jc_0201_a", patterns::kForeignCharacter, false),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0201_a", {at("9s-x__")}},
    {"jc_0201_b", maker<SubsystemNamingRegexCheck>(kJc0201, "jc_0201_b", patterns::kLeadingDigit, false),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0201_b", {at("9s-x__")}},
    {"jc_0201_c", maker<SubsystemNamingRegexCheck>(kJc0201, "jc_0201_c", patterns::kLeadingUnderscore, false),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0201_c", {at("_Bad_")}},
    {"jc_0201_d", maker<SubsystemNamingRegexCheck>(kJc0201, "jc_0201_d", patterns::kTrailingUnderscore, false),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0201_d", {at("_Bad_"), at("9s-x__")}},
    {"jc_0201_e", maker<SubsystemNamingRegexCheck>(kJc0201, "jc_0201_e", patterns::kDoubleUnderscore, false),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0201_e", {at("9s-x__")}},
    {"jc_0201_f", maker<SubsystemNamingKeywordCheck>(kJc0201, "jc_0201_f", false), Frame::CollectionRecordFlags,
     "Pravix:orvik", "jc_0201_f", {at("for")}},
    // Port names: Sub/in_1, if, _p__, 9p-q and the long one are judged.
    {"jc_0211_a", maker<PortNamingRegexCheck>(kJc0211, "jc_0211_a", patterns::kForeignCharacter),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0211_a", {at("9p-q")}},
    {"jc_0211_b", maker<PortNamingRegexCheck>(kJc0211, "jc_0211_b", patterns::kLeadingDigit),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0211_b", {at("9p-q")}},
    {"jc_0211_c", maker<PortNamingRegexCheck>(kJc0211, "jc_0211_c", patterns::kLeadingUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0211_c", {at("_p__")}},
    {"jc_0211_d", maker<PortNamingRegexCheck>(kJc0211, "jc_0211_d", patterns::kTrailingUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0211_d", {at("_p__")}},
    {"jc_0211_e", maker<PortNamingRegexCheck>(kJc0211, "jc_0211_e", patterns::kDoubleUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0211_e", {at("_p__")}},
    {"jc_0211_f", maker<PortNamingKeywordCheck>(kJc0211, "jc_0211_f"), Frame::CollectionRecordFlags,
     "Pravix:orvik", "jc_0211_f", {at("if")}},
    // Other block names: Sub/9b-x__, end, the long one, Div, Many, Sel, SelIdx, Shown.
    {"jc_0231_a", maker<BlockNamingRegexCheck>(kJc0231, "jc_0231_a", patterns::kForeignCharacter),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0231_a", {at("Sub/9b-x__")}},
    {"jc_0231_b", maker<BlockNamingRegexCheck>(kJc0231, "jc_0231_b", patterns::kLeadingDigit),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0231_b", {at("Sub/9b-x__")}},
    {"jc_0231_c", maker<BlockNamingRegexCheck>(kJc0231, "jc_0231_c", patterns::kLeadingUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0231_c", {}},
    {"jc_0231_d", maker<BlockNamingRegexCheck>(kJc0231, "jc_0231_d", patterns::kTrailingUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0231_d", {at("Sub/9b-x__")}},
    {"jc_0231_e", maker<BlockNamingRegexCheck>(kJc0231, "jc_0231_e", patterns::kDoubleUnderscore),
     Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0231_e", {at("Sub/9b-x__")}},
    {"jc_0231_f", maker<BlockNamingKeywordCheck>(kJc0231, "jc_0231_f"), Frame::CollectionRecordFlags,
     "Pravix:orvik", "jc_0231_f", {at("end")}},
    // Name lengths, default bounds 0 to 63.
    {"jc_0243", maker<JC_0243>(), Frame::RecordCollection, "Pravix:orvik", "jc_0243", {at(kSub64)}},
    {"jc_0244", maker<JC_0244>(), Frame::RecordCollection, "Pravix:orvik", "jc_0244", {at(kPort64)}},
    {"jc_0247", maker<JC_0247>(), Frame::RecordCollection, "Pravix:orvik", "jc_0247", {at(kLong64)}},
    // Rules on one block type by its parameters.
    {"jc_0610_a", maker<JC_0610_A>(), Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0610_a", {at("Div")}},
    {"jc_0610_b", maker<JC_0610_B>(), Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0610_b", {at("Many")}},
    {"jc_0630_a", maker<JC_0630_A>(), Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0630_a", {at("Sel")}},
    {"jc_0630_b", maker<JC_0630_B>(), Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0630_b", {at("Sel")}},
    {"jc_0630_c", maker<JC_0630_C>(), Frame::CollectionRecordFlags, "Pravix:orvik", "jc_0630_c", {at("SelIdx")}},
    // Registered block checks.
    {"jc_0081", maker<JC_0081>(), Frame::CollectionRecord, "Pravix:styleguide", "jc_0081", {at("if")}},
    {"hd_0001", maker<HD_0001>(), Frame::CollectionRecord, "Pravix:styleguide", "hd_0001",
     {at("Sub/9b-x__"), at("end"), at(kLong64), at("Shown")}},
    {"db_0142", maker<DB_0142>(), Frame::RecordCollection, "Pravix:styleguide", "db_0142", {at("Shown")}},
    {"jc_0141", maker<JC_0141>(), Frame::RecordsOnFindingsOnly, "Pravix:styleguide", "jc_0141", {}},
};

// The second argument is the port's integer parameter 8. The port named if is built with 1 and is
// the one block jc_0081 is expected to report; the other ports in scope have 0.
json port(const std::string& name, int parameter8) {
    return kxtest::blockJson(name, "Entry", 70, {{"intParams", {{"8", parameter8}}}});
}

/// Blocks that break one rule or several, of every type the leaves examine;
/// "m/Out" holds more of them and lies outside every check's scope.
std::unique_ptr<kxhost::Model> judgedModel() {
    // Used by both blocks named Div; the one in scope is the block jc_0610_a must report. The
    // blocks named Many have *** instead and belong to jc_0610_b.
    const json inputs = {{"params", {{"Inputs", "/*"}}}};
    // Makes Sel, the block that jc_0630_a and jc_0630_b must both report.
    const json selector = {{"params", {{"DataPortOrder", "One-based contiguous"}, {"Inputs", "1"}}},
                           {"attributeCode", 4}};
    // Makes SelIdx for jc_0630_c, with the diagnostic for the default case set to None.
    const json indexed = {{"params",
                           {{"DataPortOrder", "Specify indices"},
                            {"DataPortForDefault", "Last data port"},
                            {"DiagnosticForDefault", "None"}}},
                          {"attributeCode", 3}};
    // Makes Shown, the one block db_0142 must report.
    const json shown = {{"graphics", {{"showName", true}, {"namePlacement", 1}}}};
    // The blocks in Out repeat names and settings used outside it, so a leaf that ignored its
    // scope would add paths such as m/Out/end to its findings. Adding or removing a block here
    // changes the count of 30 that the first test expects.
    const json blocks = json::array({
        kxtest::blockJson("Sub", "Group", 139, {{"blocks", json::array({port("in_1", 0), kxtest::blockJson("9b-x__", "Scaler", 12)})}}),
        kxtest::blockJson("_Bad_", "Group", 139),
        kxtest::blockJson("9s-x__", "Group", 139),
        kxtest::blockJson("for", "Group", 139),
        kxtest::blockJson("end", "Scaler", 12),
        port("if", 1),
        port("_p__", 0),
        port("9p-q", 0),
        kxtest::blockJson(kLong64, "Scaler", 12),
        kxtest::blockJson(kSub64, "Group", 139),
        port(kPort64, 0),
        kxtest::blockJson("Div", "Product", 104, inputs),
        kxtest::blockJson("Many", "Product", 104, {{"params", {{"Inputs", "***"}}}}),
        kxtest::blockJson("Sel", "Selector", 90, selector),
        kxtest::blockJson("SelIdx", "Selector", 90, indexed),
        kxtest::blockJson("Shown", "Scaler", 12, shown),
        kxtest::blockJson("Out", "Group", 139,
              {{"blocks", json::array({kxtest::blockJson("9b-x__", "Scaler", 12), kxtest::blockJson("_Bad_", "Group", 139), port("if", 1),
                                       port("_p__", 0), kxtest::blockJson("end", "Scaler", 12), kxtest::blockJson(kLong64, "Scaler", 12),
                                       kxtest::blockJson("Div", "Product", 104, inputs),
                                       kxtest::blockJson("Many", "Product", 104, {{"params", {{"Inputs", "***"}}}}),
                                       kxtest::blockJson("Sel", "Selector", 90, selector),
                                       kxtest::blockJson("SelIdx", "Selector", 90, indexed),
                                       kxtest::blockJson("Shown", "Scaler", 12, shown)})}}),
    });
    // The model is built from JSON text, hence the dump.
    return kxtest::model(json{{"name", "m"}, {"blocks", blocks}}.dump());
}

/// "m/Out" is outside the scope of every check; hd_0001 prohibits unmasked
/// "Scaler" blocks.
std::string judgedConfiguration() {
    // Excluding the subsystem is expected to cover the blocks inside it as well.
    const json excluded = {{"exclude", {"m/Out"}}};
    json checks = json::object();
    // These checks get an empty list of parameters and so run on their defaults, such as the
    // bounds 0 to 63 for the name lengths. hd_0001 is left out of the loop because it needs
    // parameters of its own.
    for (const char* id : {kJc0201, kJc0211, kJc0231, "morvane.orvik.jc_0243", "morvane.orvik.jc_0244",
                           "morvane.orvik.jc_0247", "morvane.orvik.jc_0610", "morvane.orvik.jc_0630",
                           "morvane.plenar.jc_0081", "morvane.plenar.db_0142", "morvane.plenar.jc_0141"}) {
        checks[id] = {{"inputParameters", json::array()}, {"scope", excluded}};
    }
    // p2 prohibits what p3 lists, and the empty masktype limits the entry to unmasked blocks. Four
    // blocks of type Scaler are in scope, and these are the four hd_0001 must report. The empty
    // lists are written as json::array() because bare braces would give null.
    checks["morvane.plenar.hd_0001"] = {
        {"inputParameters", json::array({{{"name", "p0"}, {"value", json::array()}},
                                         {{"name", "p1"}, {"value", json::array()}},
                                         {{"name", "p2"}, {"value", {"Prohibited"}}},
                                         {{"name", "p3"}, {"value", json::array({{{"name", {"Scaler"}},
                                                                                  {"masktype", json::array()}}})}}})},
        {"scope", excluded}};
    return json{{"configurations", {{"0", checks}}}}.dump();
}

// Builds the events a leaf must log first for any block, from its frame, catalog and key.
std::vector<std::string> expectedFrame(const Leaf& leaf) {
    const std::string prefix = std::string("message ") + leaf.messageCatalog + ":" + leaf.key + "_";
    // For jc_0610_a the three text events begin with "message Pravix:orvik:jc_0610_a_", followed
    // by description, warn and rec_action in this order.
    const std::vector<std::string> record = {"record", prefix + "description", prefix + "warn",
                                             prefix + "rec_action"};
    std::vector<std::string> frame;
    // Captures frame by reference, so the calls below add to the vector that is returned.
    auto append = [&frame](const std::vector<std::string>& events) {
        frame.insert(frame.end(), events.begin(), events.end());
    };
    switch (leaf.frame) {
        case Frame::CollectionRecordFlags:
            append({"collection"});
            append(record);
            append({std::string("scope flag=1 algo=") + leaf.key});
            break;
        case Frame::CollectionRecord:
            append({"collection"});
            append(record);
            append({"scope flag=0 algo="});
            break;
        case Frame::RecordCollection:
            append(record);
            append({"collection", "scope flag=0 algo="});
            break;
        // The scope event has no flag or algorithm ID here, since no record exists yet at that
        // point.
        case Frame::RecordsOnFindingsOnly: append({"collection", "scope"}); break;
    }
    return frame;
}

class RecordPerBlock : public ::testing::TestWithParam<Leaf> {
protected:
    void SetUp() override { kxtest::loadShippedCatalogs(); }

    // A member, so the configuration is in place before the test body starts and lasts until the
    // body has ended.
    const kxtest::ScopedConfiguration configuration_{judgedConfiguration()};
    const std::unique_ptr<kxhost::Model> model_ = judgedModel();
};

TEST_P(RecordPerBlock, EveryBlockGetsTheFrameAndOnlyFindingsAddTheRecord) {
    const Leaf& leaf = GetParam();
    // One instance judges all the blocks in turn, so state carried over from one block to the next
    // would show up as a changed frame or finding.
    const std::unique_ptr<edittimecheck::CheckBase> check = leaf.make();
    const kxtest::ScopedWorkLog log;
    const std::vector<std::string> frame = expectedFrame(leaf);

    std::set<std::string> reported;
    int handed = 0;
    // Visits nested blocks too, which is how the blocks in Sub and Out reach the leaf.
    model_->forEachBlock([&](const VKBlock& block) {
        SCOPED_TRACE(block.fullPath());
        ++handed;
        log->clear();
        // Each block gets a new service, so the entries read below stem from this one call.
        auto service = std::make_shared<kxtest::WatchedService>(*log);
        check->checkBlock(service, &block);

        const std::vector<std::string>& events = log->events;
        // Keeps the range below from running past the end of the log. Being fatal inside a lambda,
        // it leaves only the current block, and the remaining blocks are still checked.
        ASSERT_GE(events.size(), frame.size());
        // Compares only the start of the log, as a finding may add events after the frame.
        EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + frame.size()), frame);
        // Nothing of the frame is done twice, nor after the scope test.
        for (auto event = events.begin() + frame.size(); event != events.end(); ++event) {
            EXPECT_NE(*event, "collection");
            // Matches by prefix, so a second scope test is caught whatever flag or algorithm ID it
            // shows.
            EXPECT_EQ(event->rfind("scope", 0), std::string::npos) << *event;
            // A leaf that makes records only for findings makes them after the scope test, so a
            // record event is allowed there.
            if (leaf.frame != Frame::RecordsOnFindingsOnly) {
                EXPECT_NE(*event, "record");
            }
        }

        // The qualified call goes straight to the base class and bypasses any override in
        // WatchedService, so that reading the result does not count as a step of the check.
        const auto& entries = service->CheckService::getViolationDB()->entries();
        // Returns from the lambda only; the walk goes on with the next block.
        if (entries.empty()) return;
        reported.insert(block.fullPath());
        // A leaf adds at most one entry for a block, even where the name breaks its rule in more
        // than one place.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().checkType, 0);
        // The record added is the one prepared before the scope test.
        if (leaf.frame != Frame::RecordsOnFindingsOnly) {
            ASSERT_EQ(log->records.size(), 1u);
            // Compares the result pointers, so a second record with the same texts would not pass.
            EXPECT_EQ(entries.front().result, log->records.front());
        }
    });
    // 17 blocks at the top level, 2 in Sub and 11 in Out. The count shows that the walk reached
    // them all, without which an empty set of findings would prove little.
    EXPECT_EQ(handed, 30);
    EXPECT_EQ(reported, leaf.reported);
}

// Covers both tests of the suite, including the one defined below this line. The label serves as
// the test name and must therefore be unique.
INSTANTIATE_TEST_SUITE_P(AllLeaves, RecordPerBlock, ::testing::ValuesIn(kLeaves),
                         [](const ::testing::TestParamInfo<Leaf>& info) { return std::string(info.param.label); });

/// The same checks on the same blocks, each block handed twice: the second
/// call does all the work of the first again.
TEST_P(RecordPerBlock, ASecondCallOnTheSameBlockRepeatsTheWholeFrame) {
    const Leaf& leaf = GetParam();
    const std::unique_ptr<edittimecheck::CheckBase> check = leaf.make();
    const kxtest::ScopedWorkLog log;
    model_->forEachBlock([&](const VKBlock& block) {
        SCOPED_TRACE(block.fullPath());
        log->clear();
        // Both calls get a new, empty service, so only something remembered by the check itself
        // could make the second log differ.
        check->checkBlock(std::make_shared<kxtest::WatchedService>(*log), &block);
        // A copy, because the log is cleared before the second call.
        const std::vector<std::string> first = log->events;
        log->clear();
        check->checkBlock(std::make_shared<kxtest::WatchedService>(*log), &block);
        // Compares the whole logs, including whatever follows the frame for a block with a
        // finding.
        EXPECT_EQ(log->events, first);
    });
}

}  // namespace
