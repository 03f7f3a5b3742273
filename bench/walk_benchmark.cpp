// The cost of the whole walk with every rule on, beside two floors with the
// same leaf checks: the dispatch floor (leaves that only answer) and the
// mandated floor (leaves that do only the work every block costs before any
// test of their own, bench/FloorChecks.hpp). Also the model load rate and
// memory per block.
//
// Also scope matching against many exclusions, and the memory that models of
// hostile shapes (long names, deep nesting) take per byte of input.
//
// Prints Google Benchmark's own report, then a markdown table of the figures.

#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "FloorChecks.hpp"
#include "MachineScaling.hpp"
#include "ModelGenerator.hpp"
#include "ParseFloors.hpp"
#include "checks/naming/JC_0201.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "environment/CheckEnvironment.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Managers.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/Parallel.hpp"
#include "report/Report.hpp"
#include "report/ReportFormats.hpp"
#include "report/Rules.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

namespace fs = std::filesystem;
using edittimecheck::CheckManager;
using kxhost::CheckSession;

// The smallest size warms the sessions up in main and the largest also serves printLoadShapes. The
// same numbers go in as benchmark arguments and come back as the keys by which printTable finds
// its rows.
constexpr std::size_t kSizes[] = {1000, 10000, 100000, 1000000};

// User and system time of `usage`.
double cpuSeconds(const rusage& usage) {
    // A timeval keeps whole seconds and microseconds apart: 2 s and 500000 µs give 2.5.
    auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// User and system time of the whole process so far.
double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return cpuSeconds(usage);
}

// Bytes the program has allocated and not freed: jemalloc's statistics when
// the build links it, glibc's otherwise.
std::size_t heapInUse() {
    using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
    // Looked up by name at run time, once, so the build needs no jemalloc header; the pointer is
    // null when the process has no such symbol.
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (!mallctl) return mallinfo2().uordblks;
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);  // refreshes the statistics
    std::size_t allocated = 0;
    // mallctl takes the length through a pointer it may also write to, so the length is set anew
    // for the second call.
    size = sizeof allocated;
    return mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0 ? allocated : 0;
}

/// Generated model files, written once per size.
class ModelFiles {
public:
    // The process id in the name keeps two runs at the same time out of each other's files.
    ModelFiles() : folder_(fs::temp_directory_path() / ("vkcheck-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
    }
    ~ModelFiles() {
        // The overload with an error code does not throw on a file system error, which matters in
        // a destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& path(std::size_t blocks) {
        // An empty string marks a size not yet written. The reference stays valid while other
        // sizes are added, since a std::map does not move its elements.
        auto& file = files_[blocks];
        if (file.empty()) {
            file = (folder_ / ("model-" + std::to_string(blocks) + ".json")).string();
            // The stream closes at the end of this block, so the file is complete before the
            // caller reads it or asks for its size.
            std::ofstream out(file, std::ios::binary);
            kxbench::writeModel(out, {blocks, 42, "bench", 5});
        }
        return file;
    }

private:
    fs::path folder_;
    std::map<std::size_t, std::string> files_;
};

/// The one loaded model; loading another size drops it first.
struct LoadedModel {
    // 0 until the first load, so that a request for any other size loads.
    std::size_t blocks = 0;
    std::unique_ptr<kxhost::Model> model;
    // Growth of the heap over the load, divided by the block count.
    double bytesPerBlock = 0;
};

// Owns what the benchmarks share: the environment with the real rules, the two floor sessions
// derived from its leaves, the generated files and one loaded model. Everything here runs against
// the same instance, so asking for a model of another size replaces the one others may still refer
// to.
class Bench {
public:
    // The floors are built in the body because they copy the ids and keys of the leaves of the
    // finished environment_.
    Bench() : environment_(vkcheck::EnvironmentOptions::shipped(KX_RESOURCES_DIR, KX_BUNDLE_FILE)) { buildFloors(); }

    const vkcheck::BundleRules& stated() const { return environment_.stated(); }
    const CheckSession& session(int variant) const {
        // The numbers are the indices of kVariants: 0 the real walk, 1 the mandated floor, 2 the
        // dispatch floor. Both tables must change together.
        return variant == 0 ? environment_.session() : variant == 1 ? *mandated_ : *dispatch_;
    }
    std::size_t leafCount() const { return environment_.session().leaves().size(); }
    const std::vector<CheckManager::Registration>& registrations() const { return environment_.registrations(); }

    const LoadedModel& model(std::size_t blocks) {
        // There is one slot, so references taken from an earlier call dangle once another size is
        // asked for. Callers fetch the model anew and finish with it before they ask for the next.
        if (loaded_.blocks != blocks) {
            // Dropped before the heap is read: were a 100 MB model freed during the load of a 150
            // MB one, the growth would come out as 50 MB. It also keeps two large models from
            // being in memory together.
            loaded_.model.reset();
            // The file is generated, if need be, before the first heap reading, so what the
            // generator allocates stays out of the figure.
            const std::string& file = files_.path(blocks);
            const std::size_t before = heapInUse();
            loaded_.model = kxhost::loadModelFile(file);
            loaded_.bytesPerBlock = double(heapInUse() - before) / double(blocks);
            loaded_.blocks = blocks;
        }
        return loaded_;
    }
    const std::string& modelFile(std::size_t blocks) { return files_.path(blocks); }

private:
    // One floor leaf per real leaf, doing what that leaf must do for every block.
    void buildFloors() {
        // Both lists run over the same leaves in the same order, so the two floor sessions are
        // given one registration per real leaf and their times compare with the real walk's.
        std::vector<CheckManager::Registration> mandated, dispatch;
        for (const kxhost::LeafCheck& leaf : environment_.session().leaves()) {
            const std::string& checkId = leaf.check->getCheckId();
            const std::string& key = leaf.check->subCheckId;
            dispatch.push_back({std::make_shared<kxbench::DispatchFloorCheck>(checkId), "bench"});
            // jc_0141 makes records only on a finding: per block it owes the collection and the scope test.
            const bool prepareRecord = checkId != "morvane.plenar.jc_0141";
            // Without a sub-check key the last part of the id serves: "morvane.plenar.jc_0141"
            // gives "jc_0141". An id without a dot is taken whole, since npos + 1 wraps round to
            // 0.
            std::string shortId = key.empty() ? checkId.substr(checkId.rfind('.') + 1) : key;
            // A search backwards from position 0 can match at the start alone, so this tests for
            // the prefix.
            const bool orvik = checkId.rfind("morvane.orvik.", 0) == 0;
            mandated.push_back({std::make_shared<kxbench::MandatedFloorCheck>(
                                    checkId, shortId, orvik ? "Pravix:orvik" : "Pravix:styleguide", key,
                                    patternOf(key), prepareRecord),
                                "bench"});
        }
        // Type 0 for both floors; scopeBenchmark puts its exclusions under another type and so
        // leaves these sessions' settings alone.
        mandated_ = std::make_unique<CheckSession>(mandated, vkcheck::config::CONFIGTYPE{0});
        dispatch_ = std::make_unique<CheckSession>(dispatch, vkcheck::config::CONFIGTYPE{0});
    }

    // The naming guidelines share their rule letters and patterns.
    static std::optional<std::string> patternOf(const std::string& key) {
        // The three prefixes have the same length, eight characters. The lookup below relies on
        // that when it reads the rule letter out of a key that belongs to another guideline.
        static const std::vector<std::string> namingGuidelines{"jc_0201_", "jc_0211_", "jc_0231_"};
        for (const std::string& prefix : namingGuidelines) {
            // The key must be the prefix and exactly one letter: "jc_0211_a" has 8 + 1 characters
            // and passes, while a longer suffix or another guideline goes on to the next prefix.
            if (key.size() != prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) continue;
            for (const auto& rule : vkcheck_stelm::JC_0201::kRules) {
                // For "jc_0231_a" the letter at index 8 of each shared key is compared with 'a'. A
                // rule without a pattern is passed over, and the caller then gets nullopt.
                if (rule.pattern && rule.key[prefix.size()] == key.back()) return std::string(rule.pattern);
            }
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so this one, declared first, removes its folder
    // after the model, the floors and the environment are gone.
    ModelFiles files_;
    vkcheck::CheckEnvironment environment_;  // outlives the model: objects made by the bundle go before it does
    // Declared after environment_, so the floors are destroyed before it.
    std::unique_ptr<CheckSession> mandated_, dispatch_;
    LoadedModel loaded_;
};

// Registered benchmarks are plain functions, so they reach the shared state through this pointer.
// main points it at its local instance before anything runs and clears it before that instance is
// destroyed.
Bench* bench = nullptr;
// Indexed by the variant number that Bench::session takes; printTable looks the rows up under
// these very names, so a changed name has to change there too.
const char* const kVariants[] = {"walk", "mandated_floor", "dispatch_floor"};

void walkBenchmark(benchmark::State& state, int variant) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    // Fetched before the timed loop, so a load that this call sets off does not count towards the
    // walk.
    const kxhost::Model& model = *bench->model(blocks).model;
    const CheckSession& session = bench->session(variant);
    std::size_t violations = 0;
    for (auto _ : state) {
        // The result lives inside the loop body, so freeing its violations is part of the measured
        // time.
        kxhost::WalkResult result = session.walk(model);
        violations = result.violations.size();
        benchmark::DoNotOptimize(result);
    }
    const double iterations = double(state.iterations());
    // kIsRate divides by the elapsed time when the run is reported: 1000 blocks over 10 iterations
    // in 0.5 s give 20000 blocks/s.
    state.counters["blocks/s"] = benchmark::Counter(double(blocks) * iterations, benchmark::Counter::kIsRate);
    state.counters["block-checks/s"] = benchmark::Counter(
        double(blocks) * double(session.leaves().size()) * iterations, benchmark::Counter::kIsRate);
    // A plain value and not a rate: the count from the last walk.
    state.counters["violations"] = double(violations);
}

/// The load on one thread ("load"), or on every core ("load_threads").
void loadBenchmark(benchmark::State& state, unsigned jobs) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    // Generates the file if it is not there yet, before the timer starts.
    const std::string& file = bench->modelFile(blocks);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(file));
    for (auto _ : state) {
        // The model is destroyed at the end of each iteration, so the time covers building it and
        // freeing it.
        auto model = kxhost::loadModelFile(file, jobs);
        benchmark::DoNotOptimize(model);
    }
    // The library turns this into the counter "bytes_per_second", which TableReporter reads.
    state.SetBytesProcessed(bytes * state.iterations());
    // Taken from the load that Bench makes itself, outside the timed loop. It may load the model
    // once more, and it leaves this size in the slot for a benchmark that follows.
    state.counters["bytes/block"] = bench->model(blocks).bytesPerBlock;
}

/// A leaf that only tests the scope, with the exclusions of its configuration.
class ScopeOnlyCheck final : public edittimecheck::CheckBase {
public:
    // The id has to equal the key under which scopeBenchmark files the exclusions.
    ScopeOnlyCheck() : CheckBase("kxbench.scope") {}
    CheckBase* clone() const override { return new ScopeOnlyCheck(*this); }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock* block) override {
        // The answer of the scope test is passed straight on, so the loop in scopeBenchmark can
        // count the blocks kept.
        return doBlockAndCheckScopeSettingsMatch(block);
    }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return {}; }
};

// Also the size that printEndToEnd uses for its exclusions, and the divisor for the time per block
// in the table.
constexpr std::size_t kScopeBlocks = 100000;
// Each count is a benchmark argument and, in printTable, the key of its row.
constexpr std::int64_t kExclusionCounts[] = {1000, 100000};
const auto kScopeType = vkcheck::config::CONFIGTYPE{7};  // a type of its own: the sessions' type 0 stays as it is

/// Every block of the 10^5-block model against N exclusions that each share a
/// block's full path up to its last character, so that none excludes anything.
void scopeBenchmark(benchmark::State& state) {
    const kxhost::Model& model = *bench->model(kScopeBlocks).model;
    std::vector<std::string> paths;
    model.forEachBlock([&](const VKBlock& block) { paths.push_back(block.fullPath()); });
    vkcheck::config::CheckSettings settings;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        // A fixed stride spreads the picks over the model. With 100000 paths, i = 1 takes index
        // 7919 and i = 13 takes 102947 - 100000 = 2947. 7919 is prime and does not divide 100000,
        // so no index repeats before i reaches 100000.
        std::string path = paths[static_cast<std::size_t>(i) * 7919 % paths.size()];
        // The new character has to differ from the old one: a path ending in "12" becomes "1q",
        // one ending in "q" becomes "r". The length stays the same, so a comparison from the front
        // runs to the last character. An empty path would break back().
        path.back() = path.back() == 'q' ? 'r' : 'q';
        settings.scopeExclusions.push_back(std::move(path));
    }
    // The configuration has to be in place before readCustomization below reads this type.
    kxhost::setConfiguration(
        kScopeType, std::make_shared<vkcheck::config::Configuration>(
                        std::map<std::string, vkcheck::config::CheckSettings>{{"kxbench.scope", settings}}));
    ScopeOnlyCheck check;
    check.readCustomization(kScopeType);
    std::size_t kept = 0;
    for (auto _ : state) {
        // Started again for each pass, so the check after the loop compares one pass and not the
        // sum of several.
        kept = 0;
        // The bool adds 1 for a block kept in scope and 0 for an excluded one.
        model.forEachBlock([&](const VKBlock& block) { kept += check.doBlockAndCheckScopeSettingsMatch(&block); });
    }
    // Guards the premise of the measurement: if a changed path happened to name a real block, the
    // run is marked as an error.
    if (kept != model.blockCount()) state.SkipWithError("an exclusion matched a block");
    state.counters["blocks"] = double(model.blockCount());
}

/// Models of hostile shapes: heap bytes that the loaded model holds per byte of its file.
struct HostileShape {
    const char* name;
    // Held in memory and parsed from there, so file access plays no part in these times.
    std::string json;
};

std::string repeated(std::size_t bytes, char c) { return std::string(bytes, c); }

const std::vector<HostileShape>& hostileShapes() {
    // Built on the first call, which main makes while registering, so these texts are already on
    // the heap when the benchmark takes its first reading. The index of a shape is its benchmark
    // argument and its key in the table.
    static const std::vector<HostileShape> shapes = [] {
        std::vector<HostileShape> result;
        // A subsystem with a 10 MB name and 100 children.
        std::string wide = R"({"name":"m","blocks":[{"name":")" + repeated(10'000'000, 'S') +
                           R"(","type":"S","typeCode":139,"blocks":[)";
        // The comma goes before every child but the first. The shape shows whether children hold
        // copies of their parent's path: 100 copies of a 10 MB name would be about 1 GB, near 100
        // heap bytes per input byte.
        for (int i = 0; i < 100; ++i)
            wide += std::string(i ? "," : "") + R"({"name":"c)" + std::to_string(i) + R"(","type":"G","typeCode":1})";
        // The first "]}" closes the subsystem with its children, the second the model with its
        // block list.
        result.push_back({"10 MB name, 100 children", wide + "]}]}"});
        // 1000 nested subsystems with 1 KB names each.
        std::string deep = R"({"name":"m","blocks":[)";
        // Each level leaves an object and a list open. The file is about 1 MB, but full paths
        // stored per block would add up to 1 + 2 + ... + 1000 KB, about 500 MB, so heap/byte would
        // rise to near 500.
        for (int i = 0; i < 1000; ++i)
            deep += R"({"name":")" + repeated(1000, 'D') + R"(","type":"S","typeCode":139,"blocks":[)";
        // One "]}" for each open level; the one added below closes the model.
        for (int i = 0; i < 1000; ++i) deep += "]}";
        result.push_back({"1000 levels of 1 KB names", deep + "]}"});
        return result;
    }();
    return shapes;
}

void hostileShapeBenchmark(benchmark::State& state) {
    const HostileShape& shape = hostileShapes()[static_cast<std::size_t>(state.range(0))];
    double bytesPerByte = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto model = kxhost::parseModel(shape.json, "hostile.json");
        // Read while the model is still alive, so the figure is what the model keeps and not the
        // peak during parsing.
        bytesPerByte = double(heapInUse() - before) / double(shape.json.size());
        benchmark::DoNotOptimize(model);
    }
    state.counters["heap/byte"] = bytesPerByte;
    state.counters["MB in"] = double(shape.json.size()) / 1e6;
}

/// Keeps every run's figures for the summary table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    struct Row {
        // The zeros matter: printTable takes 0 seconds to mean that the benchmark did not run.
        double seconds = 0, blocksPerSecond = 0, checksPerSecond = 0, bytesPerSecond = 0, bytesPerBlock = 0,
               heapPerByte = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual console lines; this class only collects beside it.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Aggregates such as a mean are no runs of their own and would distort the median that
            // find takes.
            if (run.run_type == Run::RT_Aggregate) continue;
            auto counter = [&](const char* key) {
                auto it = run.counters.find(key);
                // Different benchmarks set different counters, so a missing one reads as 0.
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            Row row;
            // The accumulated time covers all iterations of the run: 0.5 s over 10 iterations
            // gives 0.05 s for one.
            row.seconds = run.real_accumulated_time / double(run.iterations);
            row.blocksPerSecond = counter("blocks/s");
            row.checksPerSecond = counter("block-checks/s");
            row.bytesPerSecond = counter("bytes_per_second");
            row.bytesPerBlock = counter("bytes/block");
            row.heapPerByte = counter("heap/byte");
            // A repetition is registered under the same name and argument, so its row joins the
            // others in one vector. stoull needs a number here and throws on an empty text, so a
            // new benchmark has to take a numeric first argument.
            runs_[run.run_name.function_name][std::stoull(run.run_name.args)].push_back(row);
        }
    }

    void printTable(std::ostream& out, std::size_t leaves) const {
        out << "\n## Walk with every rule on (" << leaves << " leaf checks, "
            << std::thread::hardware_concurrency() << " cores, one used)\n\n"
            << "| blocks | walk s | blocks/s | block-checks/s | ns per block | mandated floor s | dispatch floor s "
               "| walk / mandated | walk / dispatch |\n"
            << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (std::size_t size : kSizes) {
            const Row walk = find("walk", size), mandated = find("mandated_floor", size),
                      dispatch = find("dispatch_floor", size);
            if (walk.seconds == 0) continue;  // filtered out
            char line[512];
            // The time per block is seconds times 1e9 over the size: 0.5 s for 100000 blocks is
            // 5000 ns.
            std::snprintf(line, sizeof line, "| %zu | %.4f | %.3g | %.3g | %.0f | %.4f | %.4f | %.2f | %.2f |\n", size,
                          walk.seconds, walk.blocksPerSecond, walk.checksPerSecond, walk.seconds * 1e9 / double(size),
                          mandated.seconds, dispatch.seconds, walk.seconds / mandated.seconds,
                          walk.seconds / dispatch.seconds);
            out << line;
        }
        out << "\n## Model loading\n\n| blocks | load s | MB/s | heap bytes per block | load s, "
            << kxhost::availableCores() << " threads | MB/s | speed-up |\n|---:|---:|---:|---:|---:|---:|---:|\n";
        for (std::size_t size : kSizes) {
            const Row load = find("load", size), threads = find("load_threads", size);
            if (load.seconds == 0) continue;
            char line[256];
            // The speed-up is one thread's time over that of all threads: 2 s against 0.5 s is
            // 4.00. It is printed as 0 when "load_threads" was filtered out, which avoids a
            // division by zero.
            std::snprintf(line, sizeof line, "| %zu | %.4f | %.1f | %.0f | %.4f | %.1f | %.2f |\n", size, load.seconds,
                          load.bytesPerSecond / 1e6, load.bytesPerBlock, threads.seconds,
                          threads.bytesPerSecond / 1e6, threads.seconds > 0 ? load.seconds / threads.seconds : 0.0);
            out << line;
        }
        out << "\n## Scope matching (" << kScopeBlocks << " blocks, none excluded)\n\n"
            << "| exclusions | s for every block | ns per block |\n|---:|---:|---:|\n";
        for (std::int64_t count : kExclusionCounts) {
            const Row scope = find("scope", static_cast<std::size_t>(count));
            if (scope.seconds == 0) continue;
            char line[256];
            std::snprintf(line, sizeof line, "| %lld | %.4f | %.0f |\n", static_cast<long long>(count), scope.seconds,
                          scope.seconds * 1e9 / double(kScopeBlocks));
            out << line;
        }
        out << "\n## Hostile shapes\n\n| model | MB in | load s | heap bytes per input byte |\n|---|---:|---:|---:|\n";
        // Shapes were registered by index, so the index finds the row and the same list gives its
        // name and size.
        for (std::size_t i = 0; i < hostileShapes().size(); ++i) {
            const Row shape = find("hostile_shape", i);
            if (shape.seconds == 0) continue;
            char line[256];
            std::snprintf(line, sizeof line, "| %s | %.1f | %.3f | %.2f |\n", hostileShapes()[i].name,
                          double(hostileShapes()[i].json.size()) / 1e6, shape.seconds, shape.heapPerByte);
            out << line;
        }
    }

private:
    /// The run of median walk time among a size's repetitions.
    Row find(const std::string& name, std::size_t size) const {
        auto family = runs_.find(name);
        // An unknown name or size yields a row of zeros, which the tables skip or print as zero.
        if (family == runs_.end()) return {};
        auto found = family->second.find(size);
        if (found == family->second.end() || found->second.empty()) return {};
        // A copy, because nth_element reorders its range and this method is const.
        std::vector<Row> repetitions = found->second;
        // Index size / 2 is the third of five values and the single one of one; for an even count
        // it is the upper of the two in the middle.
        auto middle = repetitions.begin() + static_cast<std::ptrdiff_t>(repetitions.size() / 2);
        std::nth_element(repetitions.begin(), middle, repetitions.end(),
                         [](const Row& a, const Row& b) { return a.seconds < b.seconds; });
        // The whole row of one run is returned, so time and rates in a table line belong together.
        return *middle;
    }

    std::map<std::string, std::map<std::size_t, std::vector<Row>>> runs_;  // benchmark → size → repetitions
};

/// The resident memory of this process now, in bytes.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    // The first two fields are the total and the resident size, both in pages: 1000 resident pages
    // of 4096 bytes are 4096000 bytes. If the file cannot be read, both stay 0.
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

struct LoadFigures {
    // The zeros and the empty outcome are also what the caller gets when no pipe could be made.
    double seconds = 0, peakBytes = 0;
    std::string outcome;
};

/// One load in a child process: its time, the growth of its peak resident
/// memory during the load, and how it ended (the start of its error).
LoadFigures loadInChild(const std::function<void()>& load) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    // The peak resident size of a process does not go down again, so each load gets a process of
    // its own; otherwise a small load after a large one would show the large one's peak.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The child starts with the memory it shares with its parent. This reading is taken before
        // the load, so that the parent can subtract it from the peak.
        double figures[2] = {double(residentBytes()), 0};
        std::string outcome = "loaded";
        const auto start = std::chrono::steady_clock::now();
        try {
            load();
        } catch (const std::exception& error) {
            // A failed load is a result too: the time up to the error and its text go into the
            // table.
            outcome = error.what();
        }
        figures[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        outcome = outcome.substr(0, 120);
        // The two figures go first, as raw bytes of fixed size, and the text fills the rest up to
        // the end of the pipe. The child leaves by _exit, so buffered output copied from the
        // parent is not written a second time.
        if (::write(fds[1], figures, sizeof figures) < 0 || ::write(fds[1], outcome.data(), outcome.size()) < 0)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    double figures[2] = {0, 0};
    std::string outcome;
    // A child that dies before it writes leaves an end of file here, so the seconds stay 0 and the
    // outcome empty.
    if (::read(fds[0], figures, sizeof figures) == sizeof figures) {
        char buffer[256];
        // Reads until the end of file. That comes when the child exits, because the parent has
        // already closed its own copy of the writing end; with that copy open the loop would wait
        // for ever.
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, std::size_t(n));
    }
    ::close(fds[0]);
    int status = 0;
    // Filled by wait4 for this one child; getrusage for children would give the largest peak among
    // all children so far.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // Linux counts ru_maxrss in KiB: 300000 gives 307200000 bytes, from which the size before the
    // load is taken off.
    return {figures[1], double(usage.ru_maxrss) * 1024.0 - figures[0], outcome};
}

/// Load rate and peak memory per input byte of the model reader for the
/// hostile shapes and a generated model, through both JSON readers.
void printLoadShapes(std::ostream& out, const std::string& generated) {
    const fs::path folder = fs::temp_directory_path() / ("vkcheck-shapes-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    struct Shape {
        const char* name;
        // A file is the head, then the unit repeated `count` times, then the tail, so that large
        // inputs need no large strings here.
        std::string head, unit;
        std::size_t count;
        std::string tail;
    };
    // Counts are in units and not bytes: four bytes of white space times 64 Mi make 256 MiB, and
    // the two bytes of "[\n" times 50 Mi make 100 MiB.
    const std::size_t mib = 1u << 20;
    const Shape shapes[] = {
        {"white space, 256 MiB", "", " \t\r\n", 64 * mib, ""},
        {"a 100 MiB block name", "{\"name\":\"m\",\"blocks\":[{\"name\":\"", "n", 100 * mib,
         "\",\"type\":\"T\",\"typeCode\":1}]}"},
        {"an unterminated 100 MiB text", "{\"name\":\"", "n", 100 * mib, ""},
        {"deep lists, 100 MiB", "{\"name\":\"m\",\"x\":", "[\n", 50 * mib, ""},
    };
    std::vector<std::pair<std::string, std::string>> files;
    for (const Shape& shape : shapes) {
        const std::string file = (folder / (std::to_string(files.size()) + ".json")).string();
        std::ofstream stream(file, std::ios::binary);
        stream << shape.head;
        const std::string block = [&] {
            std::string b;
            for (int i = 0; i < 4096; ++i) b += shape.unit;
            return b;
        }();
        // Writes 4096 units at a time, so a count has to be a multiple of 4096 to come out exact:
        // 64 Mi units take 16384 writes. Another count would be rounded up.
        for (std::size_t done = 0; done < shape.count; done += 4096) stream << block;
        stream << shape.tail;
        files.emplace_back(shape.name, file);
    }
    // This file belongs to the caller and lies outside `folder`, so the clean-up at the end does
    // not remove it.
    files.emplace_back("generated model, 10^6 blocks", generated);

    const unsigned cores = kxhost::availableCores();
    const std::string threaded = "fast, " + std::to_string(cores) + " threads";
    struct Reader {
        std::string name;
        std::function<void(const std::string& file)> load;
        bool generatedOnly;  // simdjson's own parse, beside the reader on the generated model
    };
    const std::vector<Reader> readers{
        {"fast, 1 thread (loadModelFile)", [](const std::string& file) { kxhost::loadModelFile(file, 1); }, false},
        {threaded, [&](const std::string& file) { kxhost::loadModelFile(file, cores); }, false},
        {"reference",
         [](const std::string& file) {
             std::ifstream in(file, std::ios::binary);
             // The extra parentheses round the first iterator keep this from being read as the
             // declaration of a function. The text is held beside the model while it is parsed, so
             // it counts in this reader's peak memory.
             const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
             kxhost::parseModel(text, file, kxhost::ModelReader::Reference);
         },
         false},
        {"simdjson DOM parse, fresh parser", [](const std::string& file) { kxbench::domParse(file); }, true},
        {"simdjson on-demand, every value", [](const std::string& file) { kxbench::onDemandEveryValue(file); }, true},
    };
    out << "\n## Model loading by shape (one load each, in a child process)\n\n"
        << "| input | MB | reader | load s | MB/s | peak memory per input byte | outcome |\n"
        << "|---|---:|---|---:|---:|---:|---|\n";
    for (const auto& [name, file] : files) {
        const double bytes = double(fs::file_size(file));
        for (const Reader& reader : readers) {
            if (reader.generatedOnly && file != generated) continue;
            // The load runs in the child alone; the model is gone with that process, and the next
            // load starts from the same state of this one.
            const LoadFigures figures = loadInChild([&] { reader.load(file); });
            std::string outcome = figures.outcome;
            // An error text may contain the path of the temporary file, which would widen the
            // column and change from run to run.
            if (const auto at = outcome.find(file); at != std::string::npos) outcome.erase(at, file.size());
            char line[512];
            std::snprintf(line, sizeof line, "| %s | %.0f | %s | %.3f | %.1f | %.2f | %s |\n", name.c_str(), bytes / 1e6,
                          reader.name.c_str(),
                          figures.seconds, bytes / 1e6 / figures.seconds, figures.peakBytes / bytes, outcome.c_str());
            out << line;
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

/// The walk over 1, 2, 4, 8 and all available threads, beside the
/// one-model entry point (the walk as it was before threads), on one model of
/// `blocks`; each figure is the median of `repetitions` walks, which take
/// turns across the thread counts.
void printScaling(Bench& instance, std::size_t blocks, int repetitions) {
    const kxhost::Model& model = *instance.model(blocks).model;
    const CheckSession& session = instance.session(0);
    const CheckSession& floor = instance.session(1);
    const unsigned cores = kxhost::availableCores();
    std::vector<unsigned> counts{1, 2, 4, 8};
    // Counts from the core number up are dropped before the core number itself is added, so none
    // appears twice: 6 cores give 1, 2, 4, 6; 8 give 1, 2, 4, 8; a single core gives just 1.
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](unsigned n) { return n >= cores; }), counts.end());
    counts.push_back(cores);
    struct Times {
        std::vector<double> wall, cpu;
    };
    auto timed = [](Times& times, auto&& work) {
        // The CPU time covers the whole process with all its threads, so for a threaded walk it
        // can exceed the wall time.
        const double cpuBefore = processCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        times.wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        times.cpu.push_back(processCpuSeconds() - cpuBefore);
    };
    auto overThreads = [&](const CheckSession& walked, unsigned threads) {
        benchmark::DoNotOptimize(walked.walk(std::vector<const kxhost::Model*>{&model}, {threads, nullptr}));
    };
    // [0]: the one-model entry point; then each count; then the mandated floor on one and on every thread.
    std::vector<Times> times(counts.size() + 3);
    for (int r = 0; r < repetitions; ++r) {
        timed(times[0], [&] { benchmark::DoNotOptimize(session.walk(model)); });
        for (std::size_t i = 0; i < counts.size(); ++i) timed(times[i + 1], [&] { overThreads(session, counts[i]); });
        timed(times[counts.size() + 1], [&] { overThreads(floor, 1); });
        timed(times[counts.size() + 2], [&] { overThreads(floor, cores); });
    }
    // Takes its values by copy, since nth_element reorders them, and needs at least one.
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double classic = median(times[0].wall);
    // Entry 1 belongs to counts[0], which is one thread whatever the number of cores; it is the
    // base of every speedup in the table.
    const double one = median(times[1].wall);
    const double oneCpu = median(times[1].cpu);
    std::printf("\n## Walk over threads (%zu blocks, %zu leaf checks, %u cores available, median of %d)\n\n"
                "| threads | walk s | blocks/s | block-checks/s | speedup | efficiency | CPU s | CPU per block, "
                "against one thread |\n|---:|---:|---:|---:|---:|---:|---:|---:|\n",
                blocks, session.leaves().size(), cores, repetitions);
    std::printf("| one-model walk | %.4f | %.3g | %.3g | %.2f | | %.3f | |\n", classic, double(blocks) / classic,
                double(blocks * session.leaves().size()) / classic, one / classic, median(times[0].cpu));
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // With 2 s on one thread and 0.5 s on 8, the speedup is 4 and the efficiency 50 %. A CPU
        // ratio of 1.20 says that a block costs a fifth more processor time than on one thread.
        const double t = median(times[i + 1].wall), cpu = median(times[i + 1].cpu);
        std::printf("| %u | %.4f | %.3g | %.3g | %.2f | %.0f %% | %.3f | %.2f× |\n", counts[i], t, double(blocks) / t,
                    double(blocks * session.leaves().size()) / t, one / t, 100.0 * one / t / counts[i], cpu,
                    cpu / oneCpu);
    }
    const Times& floorOne = times[counts.size() + 1];
    const Times& floorAll = times[counts.size() + 2];
    std::printf("\nThe mandated floor over threads: one thread %.4f s (CPU %.3f s), %u threads %.4f s (CPU %.3f s): "
                "speedup %.2f, CPU per block %.2f× one thread's.\n",
                median(floorOne.wall), median(floorOne.cpu), cores, median(floorAll.wall), median(floorAll.cpu),
                median(floorOne.wall) / median(floorAll.wall), median(floorAll.cpu) / median(floorOne.cpu));
    std::fflush(stdout);
    kxbench::printMachineScaling(kxbench::measureMachineScaling(cores));
}

/// Counts what is written and keeps none of it.
class CountingBuffer : public std::streambuf {
public:
    // The buffer sets up no storage, so runs of characters arrive in xsputn and single ones in
    // overflow; the two together count each character once.
    std::size_t bytes() const { return bytes_; }

protected:
    std::streamsize xsputn(const char*, std::streamsize count) override {
        bytes_ += static_cast<std::size_t>(count);
        return count;
    }
    int_type overflow(int_type c) override {
        // overflow may be called with eof, which carries no character and is not counted. not_eof
        // below then returns another value, because eof as the result would mean failure to the
        // stream.
        if (!traits_type::eq_int_type(c, traits_type::eof())) ++bytes_;
        return traits_type::not_eof(c);
    }

private:
    std::size_t bytes_ = 0;
};

/// The runner in a child: wall and CPU time, peak resident memory, and what
/// it wrote on standard error.
struct RunFigures {
    double seconds = 0, cpuSeconds = 0, peakBytes = 0;
    // -1 stands for a runner that did not end by itself or was not started. Callers accept 0 and 1
    // as a finished run and mark the rest as failed.
    int status = -1;
    std::string err;
};

RunFigures runRunner(const std::string& runner, const std::vector<std::string>& arguments) {
    int pipeEnds[2] = {-1, -1};
    if (::pipe(pipeEnds) != 0) return {};
    // Taken before the fork and read again after the wait, so the time includes starting and
    // ending the process.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // execv wants pointers to non-const characters and a null pointer at the end. The strings
        // stay owned by the arguments of this function. execv does not search PATH, so `runner`
        // has to be a path.
        std::vector<char*> argv{const_cast<char*>(runner.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::execv(runner.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    RunFigures figures;
    char buffer[4096];
    // The pipe is drained to its end before the wait: a child that filled it would otherwise block
    // in writing while the parent waits for it. A read broken off by a signal is tried again;
    // another error ends the loop.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0) figures.err.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.cpuSeconds = cpuSeconds(usage);
    figures.peakBytes = double(usage.ru_maxrss) * 1024.0;
    // A runner that could not be executed shows as 127, one killed by a signal as -1.
    figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return figures;
}

/// The runner to time: BENCH_VKCHECK, else the one this build made.
std::string benchedRunner() {
    const char* override = std::getenv("BENCH_VKCHECK");
    // A variable that is set but empty counts as not set.
    return override && *override ? override : KX_VKCHECK;
}

/// The seconds of one step in the runner's --timings line; 0 when it is missing.
double stepSeconds(const std::string& err, const std::string& step) {
    // The last such line counts, if there are several.
    const std::size_t line = err.rfind("vkcheck: timings:");
    if (line == std::string::npos) return 0;
    // The spaces on both sides keep a step name from matching inside a longer word.
    const std::size_t at = err.find(" " + step + " ", line);
    // Skips the name and its two spaces: in " load 1.25" the match is at the first space, and 4 +
    // 2 characters further on stands the 1. strtod stops at the first character that is not part
    // of the number.
    return at == std::string::npos ? 0 : std::strtod(err.c_str() + at + step.size() + 2, nullptr);
}

/// The cost of each report format over one model of `blocks`, beside the walk
/// on one thread: each writer into a stream that keeps nothing (median of
/// three). Then the runner end to end per format in a child, with its peak
/// resident memory per block (the report written to a file).
void printReports(Bench& instance, std::size_t blocks, unsigned jobs) {
    const CheckSession& session = instance.session(0);
    auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    vkcheck::RunReport run;
    {
        // The report owns its model, so this one is loaded apart from the slot in Bench and moved
        // into the run.
        vkcheck::ModelReport report;
        report.file = instance.modelFile(blocks);
        report.model = kxhost::loadModelFile(report.file);
        run.models.push_back(std::move(report));
    }
    const kxhost::Model& model = *run.models[0].model;
    // Timed once; this is what the share of the walk is measured against. The result is stored in
    // the run, since the writers read it from there.
    const double walk = seconds([&] { run.models[0].result = session.walk(model); });
    run.rules = vkcheck::collectRules(instance.stated(), instance.registrations(), session.leaves());
    // Needs the violations, so it comes after the walk.
    vkcheck::addRulesOfViolations(run.rules, run.models[0].result.violations);
    run.models[0].errors = run.models[0].result.errors;
    run.configuration = KX_RESOURCES_DIR "/config/default.json";
    std::printf("\n## Report writing (%zu blocks, %zu violations; walk on one thread %.3f s; median of 3)\n\n"
                "| format | write s | MB | MB/s | share of the walk | write s, -j %u | speedup |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n",
                blocks, run.models[0].result.violations.size(), walk, jobs);
    for (const std::string& format : vkcheck::reportFormatNames()) {
        const auto writer = vkcheck::makeReportWriter(format);
        std::size_t bytes = 0;
        auto timed = [&](unsigned threads) {
            // The thread count reaches the writer through the run itself, so it is set before each
            // series.
            run.jobs = threads;
            std::vector<double> times;
            for (int r = 0; r < 3; ++r) {
                // A new buffer for each repetition, so `bytes` is the size of one report and not
                // the sum of three.
                CountingBuffer buffer;
                std::ostream out(&buffer);
                times.push_back(seconds([&] { writer->write(out, run); }));
                bytes = buffer.bytes();
            }
            return median(times);
        };
        const double t = timed(1), parallel = timed(jobs);
        // Writing for 0.2 s beside a walk of 0.8 s is a share of 25 %.
        std::printf("| %s | %.3f | %.1f | %.1f | %.1f %% | %.3f | %.1f× |\n", format.c_str(), t, double(bytes) / 1e6,
                    double(bytes) / 1e6 / t, 100.0 * t / walk, parallel, t / parallel);
    }
    std::fflush(stdout);
    // Releases the model and its findings before the children start, so they do not take up memory
    // while each child loads a model of its own.
    run = vkcheck::RunReport{};

    const std::string runner = benchedRunner();
    const fs::path output = fs::temp_directory_path() / ("vkcheck-bench-report-" + std::to_string(::getpid()));
    std::printf("\n## The runner end to end (%zu blocks, -j %u, report to a file; one run each)\n\n"
                "| format | s | peak resident MB | peak bytes per block | report MB |\n|---|---:|---:|---:|---:|\n",
                blocks, jobs);
    for (const std::string& format : vkcheck::reportFormatNames()) {
        const RunFigures figures = runRunner(runner, {"--format", format, "-j", std::to_string(jobs), "-q", "-o",
                                                      output.string(), instance.modelFile(blocks)});
        std::error_code error;
        // With the error code a missing report does not throw; the table then shows 0.0 MB.
        const auto size = fs::file_size(output, error);
        std::printf("| %s | %.2f | %.0f | %.0f | %.1f |%s\n", format.c_str(), figures.seconds, figures.peakBytes / 1e6,
                    figures.peakBytes / double(blocks), error ? 0.0 : double(size) / 1e6,
                    figures.status == 0 || figures.status == 1 ? "" : " (the run failed)");
        std::fflush(stdout);
        // Removed after each format, so a later run that writes nothing cannot show the size of an
        // earlier report.
        fs::remove(output, error);
    }
}

/// Generated model files of `blocks` in all, in `files` files, written once.
std::vector<std::string> modelSet(const fs::path& folder, std::size_t blocks, std::size_t files) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < files; ++i) {
        // The name carries the total, the number of files and the index, so sets of different
        // shape do not collide and a second request finds its files again.
        const fs::path file = folder / ("set-" + std::to_string(blocks) + "-" + std::to_string(files) + "-" +
                                        std::to_string(i) + ".json");
        if (!fs::exists(file)) {
            std::ofstream out(file, std::ios::binary);
            // The division rounds down: 100000 blocks in 15 files are 6666 each, 99990 in all. The
            // seed and the model name differ from file to file.
            kxbench::writeModel(out, {blocks / files, 42 + i, "bench" + std::to_string(i), 5});
        }
        paths.push_back(file.string());
    }
    return paths;
}

/// The runner as a process over one and 15 files at each size, JSON and
/// text reports to a file, at each thread count: wall time, speedup over
/// -j 1, CPU time, and the steps of --timings (the rest of the wall time is
/// the process's start and end). Then the run with 10^4 excluded paths on
/// each of 8 checks beside the run without, over the 10^5-block model.
void printEndToEnd(Bench& instance, const std::vector<std::size_t>& sizes) {
    const std::string runner = benchedRunner();
    const fs::path folder = fs::temp_directory_path() / ("vkcheck-bench-e2e-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string output = (folder / "report").string();
    const unsigned cores = kxhost::availableCores();
    std::vector<unsigned> jobs;
    // Unlike printScaling this does not add the core count itself: 6 cores give 1, 2, 4. The first
    // entry has to be 1, since the speedups below are measured against it.
    for (const unsigned j : {1u, 2u, 4u, 8u, 15u})
        if (j <= cores) jobs.push_back(j);
    // What the machine itself gives at the largest count, measured in the same run.
    kxbench::printMachineScaling(kxbench::measureMachineScaling(jobs.back()));
    std::printf("\n## The runner end to end over threads (%u cores; report to a file; one run each)\n\n"
                "| blocks | files | format | -j | wall s | speedup | CPU s | start-up | load | walk | report | rest |\n"
                "|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
                cores);
    // Prints one line, with the leading cells already in `label`, and returns the wall time so
    // that the caller can pass it as the baseline of later rows. A baseline of 0 means there is
    // none yet and prints 1.0.
    auto row = [&](const std::string& label, const std::vector<std::string>& arguments, double baseline) {
        const RunFigures figures = runRunner(runner, arguments);
        double steps = 0;
        std::string split;
        for (const std::string step : {"start-up", "load", "walk", "report"}) {
            // A step that the runner did not print counts as 0, and its time then shows up under
            // "rest".
            const double t = stepSeconds(figures.err, step);
            steps += t;
            char cell[32];
            std::snprintf(cell, sizeof cell, " %.2f |", t);
            split += cell;
        }
        std::printf("%s %.2f | %.1f× | %.2f |%s %.2f |%s\n", label.c_str(), figures.seconds,
                    baseline > 0 ? baseline / figures.seconds : 1.0, figures.cpuSeconds, split.c_str(),
                    figures.seconds - steps, figures.status == 0 || figures.status == 1 ? "" : " (the run failed)");
        std::fflush(stdout);
        return figures.seconds;
    };
    for (const std::size_t blocks : sizes) {
        for (const std::size_t files : {std::size_t{1}, std::size_t{15}}) {
            const auto models = modelSet(folder, blocks, files);
            for (const std::string format : {"json", "text"}) {
                // Starts anew for each format and set of files. The run with -j 1 comes first and
                // fills it, so 12 s there and 3 s at -j 4 print as 4.0.
                double one = 0;
                for (const unsigned j : jobs) {
                    std::vector<std::string> arguments{"--timings", "-q", "--format", format, "-j", std::to_string(j),
                                                       "-o", output};
                    arguments.insert(arguments.end(), models.begin(), models.end());
                    const double t = row("| " + std::to_string(blocks) + " | " + std::to_string(files) + " | " + format +
                                             " | " + std::to_string(j) + " |",
                                         arguments, one);
                    if (j == 1) one = t;
                }
            }
        }
    }

    // Exclusions that each share a block's full path up to its last
    // character, so that none excludes anything and every test is a full one.
    constexpr std::size_t kExcluded = 10000, kExcludingChecks = 8;
    const std::size_t blocks = kScopeBlocks;
    const kxhost::Model& model = *instance.model(blocks).model;
    std::vector<std::string> paths;
    model.forEachBlock([&](const VKBlock& block) { paths.push_back(block.fullPath()); });
    // The ordered kind keeps the checks in the order of the file, so the first ones in the file
    // are those that get exclusions.
    nlohmann::ordered_json configuration;
    std::ifstream(KX_RESOURCES_DIR "/config/default.json") >> configuration;
    auto& checks = configuration["configurations"]["0"];
    std::size_t excluding = 0;
    for (auto& [checkId, settings] : checks.items()) {
        // Compares before it counts up: the body sees 1 to 8, and the ninth check ends the loop
        // unchanged.
        if (excluding++ == kExcludingChecks) break;
        // Makes "scope" where it is missing and replaces an exclusion list that is already there.
        auto& exclude = settings["scope"]["exclude"] = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < kExcluded; ++i) {
            // The check's number shifts the picks, so the lists differ: the first check takes
            // indices 1, 7920, ..., the second 2, 7921, ...
            std::string path = paths[(i * 7919 + excluding) % paths.size()];
            path.back() = path.back() == 'q' ? 'r' : 'q';
            exclude.push_back(std::move(path));
        }
    }
    const std::string excludingConfiguration = (folder / "excluding.json").string();
    // The temporary stream closes at the end of this statement, so the runner finds the file
    // complete.
    std::ofstream(excludingConfiguration) << configuration.dump();
    std::printf("\n## Scope exclusions end to end (%zu blocks, %zu excluded paths on each of %zu checks, JSON)\n\n"
                "| configuration | -j | wall s | default's wall / this | CPU s | start-up | load | walk | report | rest |\n"
                "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n",
                blocks, kExcluded, kExcludingChecks);
    // With a single core both counts are 1 and the pair of rows is measured twice.
    for (const unsigned j : {1u, jobs.back()}) {
        auto arguments = [&](const std::string& configurationFile) {
            return std::vector<std::string>{"--timings", "-q", "--format", "json", "-j", std::to_string(j), "-o", output,
                                            "--config", configurationFile, instance.modelFile(blocks)};
        };
        const double none = row("| default | " + std::to_string(j) + " |",
                                arguments(KX_RESOURCES_DIR "/config/default.json"), 0);
        // The column is the default's time over this one's: 2 s against 2.5 s gives 0.8, so a
        // value below 1 is the price of the exclusions.
        row("| excluding | " + std::to_string(j) + " |", arguments(excludingConfiguration), none);
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

// At most one of the three special modes runs, tried in the order end-to-end, reports, scaling;
// each returns before any benchmark is registered. Without them the Google Benchmark runs follow,
// then the summary and the loads by shape.
int main(int argc, char** argv) {
    // --scaling[=BLOCKS]: only the table of the walk over threads.
    // --reports[=BLOCKS]: only the report writers and the runner per format.
    // --end-to-end[=BLOCKS]: only the runner as a process over threads, at 10^5 blocks and BLOCKS.
    auto option = [&](const char* name, std::size_t fallback) -> std::size_t {
        const std::size_t length = std::strlen(name);
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], name, length) != 0) continue;
            // "--scaling=200000" has '=' right after the name and gives 200000; "--scaling" alone
            // gives the fallback. A result of 0 means the option is absent, so "--scaling=0" acts
            // as if it had not been given.
            const std::size_t value = argv[i][length] == '=' ? std::stoull(argv[i] + length + 1) : fallback;
            // Closes the gap in argv, so that benchmark::Initialize is not handed the option. argc
            // is captured by reference, so later calls see the shorter list.
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return value;
        }
        return 0;
    };
    const std::size_t scalingBlocks = option("--scaling", 100000);
    const std::size_t reportBlocks = option("--reports", 100000);
    const std::size_t endToEndBlocks = option("--end-to-end", 1000000);
    benchmark::Initialize(&argc, argv);
    Bench instance;
    bench = &instance;
    if (endToEndBlocks > 0) {
        std::vector<std::size_t> sizes{100000};
        // A size of 100000 or less adds nothing, so the smaller model is run once and not twice.
        if (endToEndBlocks > sizes.front()) sizes.push_back(endToEndBlocks);
        printEndToEnd(instance, sizes);
        bench = nullptr;
        return 0;
    }
    if (reportBlocks > 0) {
        // An untimed walk over the smallest model, so that first-use costs do not fall into the
        // one walk that printReports times.
        const kxhost::WalkResult warmUp = instance.session(0).walk(*instance.model(1000).model);
        benchmark::DoNotOptimize(warmUp);
        printReports(instance, reportBlocks, kxhost::availableCores());
        bench = nullptr;
        return 0;
    }
    if (scalingBlocks > 0) {
        const kxhost::WalkResult warmUp = instance.session(0).walk(*instance.model(1000).model);
        benchmark::DoNotOptimize(warmUp);
        // Odd counts, so the median is a run in the middle; fewer from a million blocks up, where
        // a walk takes longest.
        printScaling(instance, scalingBlocks, scalingBlocks >= 1000000 ? 3 : 5);
        bench = nullptr;
        return 0;
    }

    // Sizes outermost, so each model is loaded once. Within a size the
    // repetitions of the walk and of the two floors take turns, so that a
    // slower spell of a shared machine falls on all three alike rather than
    // on one of them; the table shows the median of each.
    for (std::size_t size : kSizes) {
        const auto arg = static_cast<std::int64_t>(size);
        const int repetitions = size < 1000000 ? 5 : 1;
        // Registered again for each repetition instead of calling Repetitions(), which by default
        // runs the repeats of one benchmark back to back.
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (int variant = 0; variant < 3; ++variant) {
                auto* b = benchmark::RegisterBenchmark(kVariants[variant], walkBenchmark, variant)->Arg(arg);
                // Rates and iteration counts then go by the wall clock. That matters most for
                // "load_threads", where CPU time of the calling thread would leave out the work of
                // the others.
                b->Unit(benchmark::kMillisecond)->UseRealTime();
                // From 100000 blocks up one pass is long enough to time; below that the library
                // picks the number of iterations.
                if (size >= 100000) b->Iterations(1);
            }
        }
        // 0 asks the loader for all cores. The names are the ones printTable searches for.
        for (const auto& [name, jobs] : {std::pair<const char*, unsigned>{"load", 1}, {"load_threads", 0}}) {
            auto* load = benchmark::RegisterBenchmark(name, loadBenchmark, jobs)->Arg(arg);
            load->Unit(benchmark::kMillisecond)->UseRealTime();
            if (size >= 100000) load->Iterations(1);
        }
    }

    for (std::int64_t count : kExclusionCounts) {
        // These come after the largest size, so the first of them makes Bench load the 10^5-block
        // model again, before its timed loop.
        auto* scope = benchmark::RegisterBenchmark("scope", scopeBenchmark)->Arg(count);
        scope->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    for (std::size_t i = 0; i < hostileShapes().size(); ++i)
        benchmark::RegisterBenchmark("hostile_shape", hostileShapeBenchmark)
            ->Arg(static_cast<std::int64_t>(i))
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);

    // One untimed pass of each session first: catalogs, code and the
    // allocator are warm before the smallest model is timed.
    for (int variant = 0; variant < 3; ++variant) {
        const kxhost::WalkResult warmUp = instance.session(variant).walk(*instance.model(kSizes[0]).model);
        benchmark::DoNotOptimize(warmUp);
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(std::cout, instance.leafCount());
    // Asking for the path generates the largest model if a filter kept it from being made earlier.
    // Setting the variable to anything, even to nothing, skips this part.
    if (!std::getenv("BENCH_NO_SHAPES")) printLoadShapes(std::cout, instance.modelFile(kSizes[std::size(kSizes) - 1]));
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}
