// The walk spread over threads gives the one-thread walk's results, drives
// each thread's own clones, and falls back to one thread when a check cannot
// be cloned.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "edittimecheck/CheckService.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/Parallel.hpp"
#include "support/HostFixture.hpp"

using edittimecheck::CheckBase;
using edittimecheck::CheckManager;

namespace {

/// Which threads drove which check object, and whether two calls on one
/// object ever overlapped.
struct DriveLog {
    // Guards both maps and the flag while a walk runs. The tests read them without it, once the
    // walk has returned.
    std::mutex mutex;
    std::map<const CheckBase*, std::set<std::thread::id>> threadsOf;
    std::map<const CheckBase*, int> active;
    bool overlapped = false;

    /// Marks a call on `check` for as long as it lives.
    class Call {
    public:
        Call(DriveLog& log, const CheckBase* check) : log_(log), check_(check) {
            const std::lock_guard<std::mutex> lock(log_.mutex);
            log_.threadsOf[check].insert(std::this_thread::get_id());
            // The count is read before it goes up: the first call sees 0, and one that enters
            // before the first has left sees 1 and sets the flag, which stays set.
            if (log_.active[check]++ > 0) log_.overlapped = true;
        }
        ~Call() {
            std::this_thread::yield();  // a wider window for an overlapping call to show
            // Locked only after the yield, since holding the mutex there would keep other calls
            // from entering and hide the overlap.
            const std::lock_guard<std::mutex> lock(log_.mutex);
            --log_.active[check_];
        }

    private:
        DriveLog& log_;
        const CheckBase* check_;
    };
};

/// Reports blocks named "bad…", throws for "boom…", keeps the children of
/// "skip…" subsystems to itself, fails the diagnostic of blocks named
/// "badnodiag…" and has help only when `withHelp`. It counts blocks in a
/// member, as a check that keeps state would, so sharing one object between
/// threads would be a race.
class ProbeCheck : public CheckBase {
public:
    ProbeCheck(std::string id, std::string sub, DriveLog& log, bool withHelp)
        : CheckBase(std::move(id)), log_(&log), withHelp_(withHelp) {
        subCheckId = std::move(sub);
    }
    // The implicit copy is shallow: the clone logs to the same DriveLog under its own address and
    // shares the sub-checks, but counts on in its own seen_.
    CheckBase* clone() const override {
        if (cloneThrows) throw std::runtime_error("no copies");
        return new ProbeCheck(*this);
    }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService> service, const VKBlock* block) override {
        // Lives to the end of the method, so the object is also marked as left when the method
        // throws.
        const DriveLog::Call call(*log_, this);
        ++seen_;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the
        // name.
        const std::string& name = block->fullPath().substr(block->fullPath().rfind('/') + 1);
        // rfind with position 0 can match only at the start, which makes it a prefix test. "bad"
        // below also takes in "badnodiag", so those blocks get a result first and fail later, in
        // getDiagnosticJSON.
        if (name.rfind("boom", 0) == 0) throw std::runtime_error(subCheckId + " cannot judge " + block->fullPath());
        if (name.rfind("bad", 0) == 0)
            service->getViolationDB()->addToResultCollection(
                resultdetail::createResult(getCheckId(), subCheckId + "_r", 4, block->getHandle()), 0);
        return true;
    }
    bool blockExamine(const VKBlock* block) override {
        return block->fullPath().substr(block->fullPath().rfind('/') + 1).rfind("skip", 0) != 0;
    }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr result) override {
        const DriveLog::Call call(*log_, this);
        const VKBlock* block = kxhost::blockByHandle(result->handle());
        if (block && block->fullPath().find("/badnodiag") != std::string::npos)
            throw std::runtime_error("no diagnostic for " + block->fullPath());
        return fl::i18n::to_ustring("{\"by\":\"" + subCheckId + "\",\"at\":\"" + (block ? block->fullPath() : "") +
                                    "\"}");
    }
    // The fixture builds the sub-checks without help, so a help title on their results has to come
    // from the composite.
    edittimecheck::CheckHelpPtr getHelp(resultdetail::ResultDetailPtr) override {
        if (!withHelp_) return nullptr;
        return edittimecheck::CheckHelpPtr(new edittimecheck::CheckHelp("pv.kx.orvik", getCheckId() + "_help"));
    }
    std::vector<std::shared_ptr<CheckBase>> getChecks(vkcheck::config::CONFIGTYPE) override { return subChecks; }

    std::vector<std::shared_ptr<CheckBase>> subChecks;
    bool cloneThrows = false;

private:
    // Not owned; the log has to outlive every copy of the check.
    DriveLog* log_;
    bool withHelp_;
    std::size_t seen_ = 0;
};

/// `top` top-level subsystems of a few blocks each, with names that report,
/// throw, skip and fail diagnostics here and there.
std::string modelJson(const std::string& name, std::size_t top, unsigned seed) {
    std::ostringstream out;
    out << R"({"name":")" << name << R"(","blocks":[)";
    for (std::size_t i = 0; i < top; ++i) {
        // k fixes both the prefix and the block count. With seed 1, i = 6 gives k = 43: subsystem
        // S6 with 1 + 43 % 4 = 4 blocks, whose c runs 43, 46, 49, 52. The first three are "g" and
        // the last, a multiple of 13, is boom3.
        const unsigned k = static_cast<unsigned>(i * 7 + seed);
        // The first match wins: k = 55 divides by both 11 and 5 and gives "skip".
        const char* prefix = k % 11 == 0 ? "skip" : k % 5 == 0 ? "bad" : "S";
        out << (i ? "," : "") << R"({"name":")" << prefix << i << R"(","type":"Subsystem","typeCode":139,"blocks":[)";
        for (unsigned j = 0; j < 1 + k % 4; ++j) {
            const unsigned c = k + j * 3;
            // Here too order decides: c = 39 is "boom" and c = 51 "badnodiag", though both divide
            // by 3.
            const char* kind = c % 13 == 0 ? "boom" : c % 17 == 0 ? "badnodiag" : c % 3 == 0 ? "bad" : "g";
            out << (j ? "," : "") << R"({"name":")" << kind << j << R"(","type":"Gain","typeCode":12})";
        }
        out << "]}";
    }
    out << "]}";
    return out.str();
}

/// A walk result as text: every violation and error entry with what the report shows of it.
std::string describe(const std::vector<kxhost::WalkResult>& results, const kxhost::CheckSession& session) {
    std::ostringstream out;
    for (const auto& result : results) {
        out << "model " << result.model->name() << " blocks " << result.blocks << '\n';
        // The leaf is written as its index in session.leaves(), so `session` has to be the one
        // that gave the results. Findings keep their order, so a changed order changes the text
        // too.
        for (const auto& v : result.violations)
            out << "  v " << v.result->resultId() << " @" << (v.block ? v.block->fullPath() : "-") << " leaf "
                << (v.leaf ? v.leaf - session.leaves().data() : -1) << " diag "
                << fl::i18n::to_string(v.diagnosticJSON) << " help " << (v.help ? v.help->getTitleId() : "-") << '\n';
        for (const auto& e : result.errors)
            out << "  e " << e.checkId << "/" << e.subCheckId << " @" << e.block << ": " << e.message << '\n';
    }
    return out.str();
}

class ParallelWalk : public ::testing::Test {
protected:
    void SetUp() override {
        composite_ = std::make_shared<ProbeCheck>("c.composite", "", log_, true);
        for (const char* sub : {"a", "b", "c"}) composite_->subChecks.push_back(std::make_shared<ProbeCheck>("c.composite", sub, log_, false));
        plain_ = std::make_shared<ProbeCheck>("c.plain", "", log_, true);
        registrations_ = {{composite_, "g"}, {plain_, "g"}};
        // Model 0 has one subsystem and the others 43, 83 and 123, so the work is uneven between
        // models; the seed m varies the names.
        for (unsigned m = 0; m < 4; ++m)
            models_.push_back(kxtest::model(modelJson("m" + std::to_string(m), m == 0 ? 1 : 40 * m + 3, m)));
        for (const auto& model : models_) pointers_.push_back(model.get());
    }

    // Declared first among the members and so destroyed last, after the checks that point to it.
    DriveLog log_;
    kxtest::ScopedConfiguration configuration_{R"({"configurations": {}})"};
    std::shared_ptr<ProbeCheck> composite_, plain_;
    std::vector<CheckManager::Registration> registrations_;
    std::vector<std::unique_ptr<kxhost::Model>> models_;
    std::vector<const kxhost::Model*> pointers_;
};

TEST_F(ParallelWalk, GivesTheOneThreadResultsWhateverTheThreads) {
    const kxhost::CheckSession session(registrations_, vkcheck::config::CONFIGTYPE{0});
    // Three sub-checks of the composite plus the plain check, which has none and stands for
    // itself.
    ASSERT_EQ(session.leaves().size(), 4u);
    const std::string one = describe(session.walk(pointers_, {1, nullptr}), session);
    // The fixture has findings, thrown checks, failed diagnostics and help from the parent.
    EXPECT_NE(one.find("  v "), std::string::npos);
    EXPECT_NE(one.find("cannot judge"), std::string::npos);
    EXPECT_NE(one.find("no diagnostic for"), std::string::npos);
    EXPECT_NE(one.find("help c.composite_help"), std::string::npos);
    // The model-by-model walk is the one-thread walk.
    std::vector<kxhost::WalkResult> single;
    for (const kxhost::Model* model : pointers_) single.push_back(session.walk(*model));
    EXPECT_EQ(describe(single, session), one);
    for (unsigned jobs : {2u, 3u, 8u, 0u}) {
        SCOPED_TRACE(jobs);
        std::atomic<std::size_t> walked{0};
        EXPECT_EQ(describe(session.walk(pointers_, {jobs, &walked}), session), one);
        std::size_t blocks = 0;
        for (const kxhost::Model* model : pointers_) blocks += model->blockCount();
        EXPECT_EQ(walked.load(), blocks);
    }
}

TEST_F(ParallelWalk, EachThreadDrivesItsOwnClones) {
    const kxhost::CheckSession session(registrations_, vkcheck::config::CONFIGTYPE{0});
    session.walk(pointers_, {8, nullptr});
    for (const auto& leaf : session.leaves()) EXPECT_EQ(log_.threadsOf.count(leaf.check.get()), 0u);
    // One set of clones makes four entries, so more than four takes a second set.
    EXPECT_GT(log_.threadsOf.size(), session.leaves().size()) << "clones were driven";
    EXPECT_FALSE(log_.overlapped) << "two threads drove one object at the same time";
}

TEST_F(ParallelWalk, ACheckThatCannotBeClonedWalksOnOneThread) {
    const kxhost::CheckSession session(registrations_, vkcheck::config::CONFIGTYPE{0});
    const std::string one = describe(session.walk(pointers_, {1, nullptr}), session);
    // One leaf out of four that refuses is enough to send the whole walk to one thread.
    static_cast<ProbeCheck&>(*composite_->subChecks[1]).cloneThrows = true;
    // Drops the entries of the walk above, so that the counts below come from the eight-job walk
    // alone.
    log_.threadsOf.clear();
    EXPECT_EQ(describe(session.walk(pointers_, {8, nullptr}), session), one);
    // 0 would mean a clone was driven instead, 2 or more that threads shared the original.
    for (const auto& leaf : session.leaves()) EXPECT_EQ(log_.threadsOf.count(leaf.check.get()), 1u);
}

TEST(ParallelFor, RunsEveryIndexOnceOnWorkersBelowJobsAndPassesTheFirstFailureOn) {
    for (unsigned jobs : {1u, 4u, 0u}) {
        std::vector<std::atomic<int>> runs(1000);
        std::atomic<unsigned> highestWorker{0};
        kxhost::parallelFor(runs.size(), jobs, [&](std::size_t i, unsigned worker) {
            ++runs[i];
            unsigned seen = highestWorker.load();
            // Raises the maximum without a lock. A failed exchange reloads seen: with worker 3,
            // finding 2 means another try, finding 3 or more ends the loop.
            while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
            }
        });
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
        // Workers count from 0, so 4 jobs allow 0 to 3. With jobs 0 the limit is the number of
        // cores.
        EXPECT_LT(highestWorker.load(), jobs == 0 ? kxhost::availableCores() : jobs);
    }
    // An exception that left a std::thread's function would end the process, so it has to be
    // carried back to the caller.
    EXPECT_THROW(kxhost::parallelFor(100, 4,
                                     [](std::size_t i, unsigned) {
                                         if (i == 42) throw std::runtime_error("task 42");
                                     }),
                 std::runtime_error);
    EXPECT_GE(kxhost::availableCores(), 1u);
}

}  // namespace
