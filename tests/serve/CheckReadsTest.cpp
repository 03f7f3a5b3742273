// The server re-checks a block with a leaf only when an edit changed what
// that leaf's check reads, as each check class states it and the bundle's
// rules.json carries it (docs/serve.md). Here every check is handed every
// block of several models with a watcher of block queries in place: a check
// that reads more than it states, or reads another block than the one it is
// handed, fails the test, and so do a rules.json that is not what the check
// classes state and a document table that is not the bundle's.

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DA/OnDemandService.hpp"
#include "ModelGenerator.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/BlockQueryProbe.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Managers.hpp"
#include "plugin/RegistrationTable.hpp"
#include "report/BundleRules.hpp"
#include "serve/Workspace.hpp"
#include "support/HostFixture.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

using vkcheck::QueryMask;
using vkcheck::describeMask;
using vkcheck::maskOf;

// Set by the build. The default configuration and the installation root are both found below it.
const std::string kResources = KX_RESOURCES_DIR;

// What the watcher saw while one check was handed one block.
struct Recording {
    // Compared by address, so another block with the same name still counts as a stray.
    const VKBlock* handed = nullptr;
    QueryMask reads = 0;
    std::vector<std::string> strays;  // reads of other blocks
};
// The watcher is a plain function without a context argument, so it finds its target here. Null
// means that nobody is recording. There is no locking: checks must run on the thread that sets it.
Recording* recording = nullptr;

void watch(const VKBlock* block, kxhost::BlockQuery query) {
    // The watch stays installed while the tests themselves look up blocks and build paths; those
    // reads must not be charged to a check.
    if (!recording) return;
    if (block == recording->handed) {
        recording->reads |= maskOf(query);
    } else {
        recording->strays.push_back(std::string(kxhost::blockQueryName(query)) + " of " +
                                    (block ? "another block" : "an unknown block"));
    }
}

/// Hands the block to the leaf as the walk does (checkBlock, then the
/// diagnostic and help of each violation) and records what was read.
Recording handOver(const kxhost::LeafCheck& leaf, const VKBlock& block) {
    // The watcher fills this through the global pointer while the leaf runs, so every way out of
    // the function must pass the reset below.
    Recording seen;
    seen.handed = &block;
    recording = &seen;
    // A fresh collection for each handover, so the loop below sees only the violations this leaf
    // raised for this block.
    auto collection = std::make_shared<edittimecheck::ResultCollection>();
    auto service = std::make_shared<edittimecheck::CheckService>(collection);
    collection->setProducer(leaf.check.get());
    try {
        leaf.check->checkBlock(service, &block);
        // Diagnostics and help are built after checkBlock but may query the block too, so their
        // reads belong to the same recording.
        for (const auto& entry : collection->entries()) {
            leaf.check->getDiagnosticJSON(entry.result);
            // Help falls back to the registered check when the leaf has none, as happens with a
            // sub-check whose parent holds the help.
            if (!leaf.check->getHelp(entry.result)) leaf.registered->getHelp(entry.result);
        }
    } catch (...) {
        // An error entry reads what it read; that counts as well.
    }
    // Must be cleared before returning, or the pointer would outlive the local it points to. The
    // catch above makes sure that a throwing check gets here as well.
    recording = nullptr;
    return seen;
}

// Takes the shipped configuration and gives each check under "0" the same two excluded paths,
// replacing any scope it had. With a path to exclude, a check has to look at the block's path.
std::string configurationExcludingPaths() {
    std::ifstream in(kResources + "/config/default.json");
    nlohmann::ordered_json configuration = nlohmann::ordered_json::parse(in);
    for (auto& [checkId, settings] : configuration["configurations"]["0"].items())
        settings["scope"] = {{"exclude", {"demo/Controller", "generated/nothing/here"}}};
    return configuration.dump();
}

// Builds the models anew on each call: the demo model, two generated ones that differ only in
// their seed, and a small one whose blocks have nothing but name and type.
std::vector<std::unique_ptr<kxhost::Model>> models() {
    std::vector<std::unique_ptr<kxhost::Model>> list;
    list.push_back(kxhost::loadModelFile(KXTEST_DEMO_MODEL));
    for (std::uint64_t seed : {3u, 11u}) {
        std::ostringstream text;
        kxbench::writeModel(text, kxbench::ModelShape{1500, seed, "generated", 5});
        list.push_back(kxtest::model(text.str()));
    }
    // The error paths: parameters and compiled information missing where checks ask for them.
    list.push_back(kxtest::model(R"({"name": "bare", "blocks": [
        {"name": "c", "type": "If", "typeCode": 141},
        {"name": "s", "type": "Switch", "typeCode": 104},
        {"name": "m", "type": "Merge", "typeCode": 90},
        {"name": "p", "type": "PortIn", "typeCode": 70},
        {"name": "t", "type": "PortTrigger", "typeCode": 94}]})"));
    return list;
}

class CheckReads : public ::testing::Test {
protected:
    // The order matters. Old registrations are dropped before the bundle's service adds its own,
    // so only this bundle's checks are measured, and the service must have run before any test
    // asks CheckManager for them. The stated rules are read from the same installed bundle.
    static void SetUpTestSuite() {
        kxtest::loadShippedCatalogs();
        kxhost::setInstallationRoot(kResources + "/root");
        kxhost::clearConfigurations();
        kxhost::loadConfigurationFile(kResources + "/config/default.json");
        runtime_ = new kxframework::BundleRuntime();
        kxhost::clearRegistrations();
        kxframework::Bundle& bundle = runtime_->install(KXTEST_PLUGIN);
        bundle.getService<DA::OnDemandService>()->runOnDemand();
        stated_ = new vkcheck::BundleRules(vkcheck::BundleRules::of(bundle));
    }
    // The registered checks come from the bundle's code, so they are dropped while the runtime
    // still exists.
    static void TearDownTestSuite() {
        kxhost::clearRegistrations();
        delete stated_;
        delete runtime_;
        kxhost::clearConfigurations();
        kxhost::setInstallationRoot("");
    }

    /// Per registered check, everything its leaves read of the blocks they were handed.
    static std::map<std::string, QueryMask> readsPerCheck(std::vector<std::string>& problems) {
        // The session is set up from the configuration loaded at this moment, so a test that wants
        // another one must load it before calling.
        kxhost::CheckSession session(edittimecheck::CheckManager::getInstance().registrations(),
                                     vkcheck::config::CONFIGTYPE{0});
        EXPECT_TRUE(session.setupErrors().empty());
        std::map<std::string, QueryMask> reads;
        // Installed after the session is built, so reads made during setup are not seen. It is
        // removed when the function returns.
        kxhost::ScopedBlockQueryWatch watching(&watch);
        for (const auto& model : models()) {
            model->forEachBlock([&](const VKBlock& block) {
                for (const auto& leaf : session.leaves()) {
                    const Recording seen = handOver(leaf, block);
                    const std::string id = leaf.registered->getCheckId();
                    // A registered check can have several leaves, and their reads are joined under
                    // its ID: if one reads the name and another the parent, the check's mask holds
                    // both.
                    reads[id] |= seen.reads;
                    // Building the path here queries the block, but handOver has already cleared
                    // the recording, so it is not counted.
                    for (const auto& stray : seen.strays)
                        problems.push_back(id + " read " + stray + " when handed " + block.fullPath());
                    // The walk's other operations: the host's defaults, which read nothing and hand everything on.
                    Recording control;
                    control.handed = &block;
                    recording = &control;
                    EXPECT_TRUE(leaf.check->blockExamine(&block)) << id;
                    leaf.check->blockFinishedVisitingChildren(&block);
                    // Cleared in each round, since control goes out of scope at the end of it.
                    recording = nullptr;
                    if (control.reads || !control.strays.empty())
                        problems.push_back(id + ": blockExamine or blockFinishedVisitingChildren reads blocks");
                }
            });
        }
        return reads;
    }

    // Static because the suite's setup is static and all tests share them. TearDownTestSuite frees
    // both.
    static kxframework::BundleRuntime* runtime_;
    static vkcheck::BundleRules* stated_;  // the loaded bundle's rules.json
};
kxframework::BundleRuntime* CheckReads::runtime_ = nullptr;
vkcheck::BundleRules* CheckReads::stated_ = nullptr;

// What the build wrote into the bundle is what the check classes state.
TEST_F(CheckReads, TheBundlesRulesAreWhatTheCheckClassesState) {
    // Asserted, not just expected, because the loop indexes both lists by the same row. Rows are
    // compared in place, so the bundle must also keep the table's order.
    ASSERT_EQ(stated_->checks().size(), kRegistrationTableSize);
    for (std::size_t row = 0; row < kRegistrationTableSize; ++row) {
        const vkcheck_stelm::CheckRules declared = kRegistrationTable[row].rules();
        const vkcheck::CheckStatement& check = stated_->checks()[row];
        EXPECT_EQ(check.checkId, declared.checkId);
        EXPECT_EQ(check.catalog, declared.catalog) << declared.checkId;
        EXPECT_EQ(check.descriptionKey, declared.descriptionKey) << declared.checkId;
        EXPECT_EQ(check.reads, declared.reads) << declared.checkId << ": rules.json says " << describeMask(check.reads)
                                               << ", the class " << describeMask(declared.reads);
        ASSERT_EQ(check.results.size(), declared.results.size()) << declared.checkId;
        for (std::size_t i = 0; i < declared.results.size(); ++i) {
            EXPECT_EQ(check.results[i].resultId, declared.results[i].resultId) << declared.checkId;
            EXPECT_EQ(check.results[i].subCheckId, declared.results[i].subCheckId) << declared.checkId;
            EXPECT_EQ(check.results[i].descriptionKey, declared.results[i].descriptionKey) << declared.checkId;
            EXPECT_EQ(check.results[i].actionKey, declared.results[i].actionKey) << declared.checkId;
        }
    }
}

TEST_F(CheckReads, NoCheckReadsMoreThanItStatesOrAnyOtherBlock) {
    std::vector<std::string> problems;
    const auto reads = readsPerCheck(problems);
    // A check gets an entry only once one of its leaves is handed a block, so a registered check
    // that yields no leaf shows up as a difference in size.
    EXPECT_EQ(reads.size(), edittimecheck::CheckManager::getInstance().registrations().size());
    for (const auto& [checkId, mask] : reads) {
        // Needed before readsOf, which answers "every query" for an unknown check. Without it, a
        // check absent from the rules would pass whatever it read.
        ASSERT_NE(stated_->find(checkId), nullptr) << checkId << " is not in the bundle's rules.json";
        const QueryMask allowed = stated_->readsOf(checkId);
        // Keeps only the bits that were read but not stated. With name and handle stated, and
        // name, handle and parent read, parent is left over and fails. Reading less than stated is
        // accepted, because a statement may cover paths these models don't reach.
        EXPECT_EQ(mask & ~allowed, 0u) << checkId << " reads " << describeMask(mask & ~allowed)
                                       << " beyond what it states (" << describeMask(allowed) << ")";
        // Guards against an empty pass: a check that read nothing would satisfy the line above.
        EXPECT_NE(mask & maskOf(kxhost::BlockQuery::Handle), 0u) << checkId << " was never handed a block";
    }
    for (const auto& problem : problems) ADD_FAILURE() << problem;
}

TEST_F(CheckReads, WithScopeExclusionsEveryCheckReadsThePathAndNothingElseMore) {
    // The configuration is shared by the whole process, so it is swapped before the session is
    // made and put back before the results are judged. Later tests then find the shipped one
    // again.
    kxhost::clearConfigurations();
    kxhost::parseConfiguration(configurationExcludingPaths(), "excluding.json");
    std::vector<std::string> problems;
    const auto reads = readsPerCheck(problems);
    kxhost::clearConfigurations();
    kxhost::loadConfigurationFile(kResources + "/config/default.json");
    for (const auto& [checkId, mask] : reads) {
        // Stated reads plus those of the scope test are allowed here; anything else still fails.
        const QueryMask allowed = stated_->readsOf(checkId) | vkcheck::serve::kScopeReads;
        EXPECT_EQ(mask & ~allowed, 0u) << checkId << " reads " << describeMask(mask & ~allowed);
        // Proves that the exclusions took effect. If they were ignored, no path would be read and
        // the line above would pass without testing anything.
        EXPECT_NE(mask & vkcheck::serve::kScopeReads, 0u) << checkId << " never tested its scope against a path";
    }
    for (const auto& problem : problems) ADD_FAILURE() << problem;
}

// The watcher itself: it sees a read of the handed block and a read of another one.
class ReadsParentName : public edittimecheck::CheckBase {
public:
    ReadsParentName() : CheckBase("kxtest.reads_parent") {}
    CheckBase* clone() const override { return new ReadsParentName(*this); }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock* block) override {
        (void)block->getName();
        // A block at the top of the model has no parent to ask, so only a nested block produces
        // the stray read.
        if (const VKBlock* parent = block->parent()) (void)parent->getName();
        return true;
    }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return {}; }
};

TEST_F(CheckReads, TheWatcherSeesReadsOfTheHandedBlockAndOfOthers) {
    auto model = kxtest::model(R"({"name": "m", "blocks": [{"name": "A", "type": "S", "typeCode": 139,
                                    "blocks": [{"name": "b", "type": "T", "typeCode": 1}]}]})");
    auto check = std::make_shared<ReadsParentName>();
    // The check stands both as the leaf and as the registered check. It raises no violations, so
    // neither diagnostic nor help is requested and the recording holds the reads of checkBlock
    // alone.
    kxhost::LeafCheck leaf{check, check, {}};
    kxhost::ScopedBlockQueryWatch watching(&watch);
    const Recording top = handOver(leaf, *kxtest::block(*model, "m/A"));
    // Asking for the parent is a read of the handed block, even when the answer is null. Hence two
    // bits for "m/A" and no strays.
    EXPECT_EQ(top.reads, maskOf(kxhost::BlockQuery::Name) | maskOf(kxhost::BlockQuery::Parent));
    EXPECT_TRUE(top.strays.empty());
    const Recording child = handOver(leaf, *kxtest::block(*model, "m/A/b"));
    // For "m/A/b" the parent exists, and reading its name is logged once as a stray.
    EXPECT_EQ(child.strays, std::vector<std::string>{"name of another block"});
    // A check without a statement counts as reading everything, so leaving one out can cost extra
    // re-checks but not miss a change.
    EXPECT_EQ(stated_->readsOf("kxtest.reads_parent"), vkcheck::kEveryQuery);
}

TEST_F(CheckReads, TheTableOfDocsServeMdIsTheBundlesStatement) {
    std::ifstream in(KXTEST_SERVE_DOC);
    ASSERT_TRUE(in) << KXTEST_SERVE_DOC;
    std::string line;
    bool inSection = false;
    std::map<std::string, QueryMask> documented;
    // Matches a table row whose first cell is a check ID in backticks and captures the second cell
    // whole. The row "| `a.b` | `name`, `parent` |" gives "a.b" and " `name`, `parent` ". Heading
    // and separator rows have no backticked ID and are passed over.
    const std::regex row(R"(^\|\s*`([a-z0-9_.]+)`\s*\|([^|]*)\|)");
    while (std::getline(in, line)) {
        // Any heading of the second level opens or closes the section. A "### " heading does not
        // start with "## ", so it leaves the state as it is.
        if (line.rfind("## ", 0) == 0) inSection = line == "## What each check reads";
        std::smatch match;
        if (!inSection || !std::regex_search(line, match, row)) continue;
        QueryMask mask = 0;
        std::stringstream names(match[2].str());
        std::string name;
        while (std::getline(names, name, ',')) {
            // Strips blanks and backticks from both ends, so " `parent` " becomes "parent".
            name.erase(0, name.find_first_not_of(" `"));
            name.erase(name.find_last_not_of(" `") + 1);
            const auto query = kxhost::blockQueryByName(name);
            ASSERT_TRUE(query) << "docs/serve.md names an unknown property '" << name << "' for " << match[1];
            mask |= maskOf(*query);
        }
        documented[match[1].str()] = mask;
    }
    std::map<std::string, QueryMask> coded;
    for (const auto& check : stated_->checks()) coded[check.checkId] = check.reads;
    // Catches a documented check that the bundle lacks; the loop below catches the reverse.
    EXPECT_EQ(documented.size(), coded.size());
    for (const auto& [checkId, mask] : coded) {
        // Must stop here on a missing row, since operator[] below would insert an empty mask and
        // compare against that.
        ASSERT_TRUE(documented.count(checkId)) << checkId << " has no row in docs/serve.md";
        EXPECT_EQ(documented[checkId], mask) << checkId << ": docs/serve.md says "
                                             << describeMask(documented[checkId]) << ", rules.json "
                                             << describeMask(mask);
    }
}

}  // namespace
