// The cost of the whole walk with every rule on, beside two floors with the
// same leaf checks: the dispatch floor (leaves that only answer) and the
// mandated floor (leaves that do only the work every block costs before any
// test of their own, bench/FloorChecks.hpp). Also the model load rate and
// memory per block.
//
// Prints Google Benchmark's own report, then a markdown table of the figures.

#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

#include "FloorChecks.hpp"
#include "ModelGenerator.hpp"
#include "DA/OnDemandService.hpp"
#include "checks/naming/JC_0201.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "i18n/MessageCatalog.hpp"
#include "kxframework/BundleRuntime.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/CheckSession.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/InstallationRoot.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/Parallel.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

namespace fs = std::filesystem;
using edittimecheck::CheckManager;
using kxhost::CheckSession;

constexpr std::size_t kSizes[] = {1000, 10000, 100000, 1000000};

// Bytes the program has allocated and not freed: jemalloc's statistics when
// the build links it, glibc's otherwise.
std::size_t heapInUse() {
    using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (!mallctl) return mallinfo2().uordblks;
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);  // refreshes the statistics
    std::size_t allocated = 0;
    size = sizeof allocated;
    return mallctl("stats.allocated", &allocated, &size, nullptr, 0) == 0 ? allocated : 0;
}

/// Generated model files, written once per size.
class ModelFiles {
public:
    ModelFiles() : folder_(fs::temp_directory_path() / ("vkcheck-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
    }
    ~ModelFiles() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& path(std::size_t blocks) {
        auto& file = files_[blocks];
        if (file.empty()) {
            file = (folder_ / ("model-" + std::to_string(blocks) + ".json")).string();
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
    std::size_t blocks = 0;
    std::unique_ptr<kxhost::Model> model;
    double bytesPerBlock = 0;
};

class Bench {
public:
    Bench() {
        const std::string resources = KX_RESOURCES_DIR;
        kxhost::CatalogStore::instance().loadDirectory(resources + "/catalogs");
        kxhost::loadConfigurationFile(resources + "/config/default.json");
        kxhost::setInstallationRoot(resources + "/root");

        bundle_ = &runtime_.install(KX_BUNDLE_FILE);
        bundle_->getService<DA::OnDemandService>()->runOnDemand();
        const auto& registrations = CheckManager::getInstance().registrations();
        real_ = std::make_unique<CheckSession>(registrations, vkcheck::config::CONFIGTYPE{0});
        buildFloors();
    }

    ~Bench() {
        // Objects made by the bundle go before the bundle does.
        loaded_.model.reset();
        real_.reset();
        CheckManager::getInstance().clear();
    }

    const CheckSession& session(int variant) const {
        return variant == 0 ? *real_ : variant == 1 ? *mandated_ : *dispatch_;
    }
    std::size_t leafCount() const { return real_->leaves().size(); }

    const LoadedModel& model(std::size_t blocks) {
        if (loaded_.blocks != blocks) {
            loaded_.model.reset();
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
        std::vector<CheckManager::Registration> mandated, dispatch;
        for (const kxhost::LeafCheck& leaf : real_->leaves()) {
            const std::string& checkId = leaf.check->getCheckId();
            const std::string& key = leaf.check->subCheckId;
            dispatch.push_back({std::make_shared<kxbench::DispatchFloorCheck>(checkId), "bench"});
            // jc_0141 makes records only on a finding: per block it owes the collection and the scope test.
            const bool prepareRecord = checkId != "morvane.plenar.jc_0141";
            std::string shortId = key.empty() ? checkId.substr(checkId.rfind('.') + 1) : key;
            const bool orvik = checkId.rfind("morvane.orvik.", 0) == 0;
            mandated.push_back({std::make_shared<kxbench::MandatedFloorCheck>(
                                    checkId, shortId, orvik ? "Pravix:orvik" : "Pravix:styleguide", key,
                                    patternOf(key), prepareRecord),
                                "bench"});
        }
        mandated_ = std::make_unique<CheckSession>(mandated, vkcheck::config::CONFIGTYPE{0});
        dispatch_ = std::make_unique<CheckSession>(dispatch, vkcheck::config::CONFIGTYPE{0});
    }

    // The naming guidelines share their rule letters and patterns.
    static std::optional<std::string> patternOf(const std::string& key) {
        static const std::vector<std::string> namingGuidelines{"jc_0201_", "jc_0211_", "jc_0231_"};
        for (const std::string& prefix : namingGuidelines) {
            if (key.size() != prefix.size() + 1 || key.compare(0, prefix.size(), prefix) != 0) continue;
            for (const auto& rule : vkcheck_stelm::JC_0201::kRules) {
                if (rule.pattern && rule.key[prefix.size()] == key.back()) return std::string(rule.pattern);
            }
        }
        return std::nullopt;
    }

    ModelFiles files_;
    kxframework::BundleRuntime runtime_;
    kxframework::Bundle* bundle_ = nullptr;
    std::unique_ptr<CheckSession> real_, mandated_, dispatch_;
    LoadedModel loaded_;
};

Bench* bench = nullptr;
const char* const kVariants[] = {"walk", "mandated_floor", "dispatch_floor"};

void walkBenchmark(benchmark::State& state, int variant) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    const kxhost::Model& model = *bench->model(blocks).model;
    const CheckSession& session = bench->session(variant);
    std::size_t violations = 0;
    for (auto _ : state) {
        kxhost::WalkResult result = session.walk(model);
        violations = result.violations.size();
        benchmark::DoNotOptimize(result);
    }
    const double iterations = double(state.iterations());
    state.counters["blocks/s"] = benchmark::Counter(double(blocks) * iterations, benchmark::Counter::kIsRate);
    state.counters["block-checks/s"] = benchmark::Counter(
        double(blocks) * double(session.leaves().size()) * iterations, benchmark::Counter::kIsRate);
    state.counters["violations"] = double(violations);
}

void loadBenchmark(benchmark::State& state) {
    const std::size_t blocks = static_cast<std::size_t>(state.range(0));
    const std::string& file = bench->modelFile(blocks);
    const auto bytes = static_cast<std::int64_t>(fs::file_size(file));
    for (auto _ : state) {
        auto model = kxhost::loadModelFile(file);
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["bytes/block"] = bench->model(blocks).bytesPerBlock;
}

/// Keeps every run's figures for the summary table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    struct Row {
        double seconds = 0, blocksPerSecond = 0, checksPerSecond = 0, bytesPerSecond = 0, bytesPerBlock = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate) continue;
            auto counter = [&](const char* key) {
                auto it = run.counters.find(key);
                return it == run.counters.end() ? 0.0 : double(it->second);
            };
            Row row;
            row.seconds = run.real_accumulated_time / double(run.iterations);
            row.blocksPerSecond = counter("blocks/s");
            row.checksPerSecond = counter("block-checks/s");
            row.bytesPerSecond = counter("bytes_per_second");
            row.bytesPerBlock = counter("bytes/block");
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
            std::snprintf(line, sizeof line, "| %zu | %.4f | %.3g | %.3g | %.0f | %.4f | %.4f | %.2f | %.2f |\n", size,
                          walk.seconds, walk.blocksPerSecond, walk.checksPerSecond, walk.seconds * 1e9 / double(size),
                          mandated.seconds, dispatch.seconds, walk.seconds / mandated.seconds,
                          walk.seconds / dispatch.seconds);
            out << line;
        }
        out << "\n## Model loading\n\n| blocks | load s | MB/s | heap bytes per block |\n|---:|---:|---:|---:|\n";
        for (std::size_t size : kSizes) {
            const Row load = find("load", size);
            if (load.seconds == 0) continue;
            char line[256];
            std::snprintf(line, sizeof line, "| %zu | %.4f | %.1f | %.0f |\n", size, load.seconds,
                          load.bytesPerSecond / 1e6, load.bytesPerBlock);
            out << line;
        }
    }

private:
    /// The run of median walk time among a size's repetitions.
    Row find(const std::string& name, std::size_t size) const {
        auto family = runs_.find(name);
        if (family == runs_.end()) return {};
        auto found = family->second.find(size);
        if (found == family->second.end() || found->second.empty()) return {};
        std::vector<Row> repetitions = found->second;
        auto middle = repetitions.begin() + static_cast<std::ptrdiff_t>(repetitions.size() / 2);
        std::nth_element(repetitions.begin(), middle, repetitions.end(),
                         [](const Row& a, const Row& b) { return a.seconds < b.seconds; });
        return *middle;
    }

    std::map<std::string, std::map<std::size_t, std::vector<Row>>> runs_;  // benchmark → size → repetitions
};

/// The walk over 1, 2, 4, 8 and all available threads, beside the
/// one-model entry point (the walk as it was before threads), on one model of
/// `blocks`; each figure is the median of `repetitions` walks, which take
/// turns across the thread counts.
void printScaling(Bench& instance, std::size_t blocks, int repetitions) {
    const kxhost::Model& model = *instance.model(blocks).model;
    const CheckSession& session = instance.session(0);
    const unsigned cores = kxhost::availableCores();
    std::vector<unsigned> counts{1, 2, 4, 8};
    counts.erase(std::remove_if(counts.begin(), counts.end(), [&](unsigned n) { return n >= cores; }), counts.end());
    counts.push_back(cores);
    auto seconds = [](auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<std::vector<double>> times(counts.size() + 1);  // [0]: the one-model entry point
    for (int r = 0; r < repetitions; ++r) {
        times[0].push_back(seconds([&] { benchmark::DoNotOptimize(session.walk(model)); }));
        for (std::size_t i = 0; i < counts.size(); ++i)
            times[i + 1].push_back(seconds([&] {
                benchmark::DoNotOptimize(session.walk(std::vector<const kxhost::Model*>{&model}, {counts[i], nullptr}));
            }));
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double classic = median(times[0]);
    const double one = median(times[1]);
    std::printf("\n## Walk over threads (%zu blocks, %zu leaf checks, %u cores available, median of %d)\n\n"
                "| threads | walk s | blocks/s | block-checks/s | speedup | efficiency |\n|---:|---:|---:|---:|---:|---:|\n",
                blocks, session.leaves().size(), cores, repetitions);
    std::printf("| one-model walk | %.4f | %.3g | %.3g | %.2f | |\n", classic, double(blocks) / classic,
                double(blocks * session.leaves().size()) / classic, one / classic);
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double t = median(times[i + 1]);
        std::printf("| %u | %.4f | %.3g | %.3g | %.2f | %.0f %% |\n", counts[i], t, double(blocks) / t,
                    double(blocks * session.leaves().size()) / t, one / t, 100.0 * one / t / counts[i]);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // --scaling[=BLOCKS]: only the table of the walk over threads.
    std::size_t scalingBlocks = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scaling", 9) != 0) continue;
        scalingBlocks = argv[i][9] == '=' ? std::stoull(argv[i] + 10) : 100000;
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        break;
    }
    benchmark::Initialize(&argc, argv);
    Bench instance;
    bench = &instance;
    if (scalingBlocks > 0) {
        const kxhost::WalkResult warmUp = instance.session(0).walk(*instance.model(1000).model);
        benchmark::DoNotOptimize(warmUp);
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
        for (int repetition = 0; repetition < repetitions; ++repetition) {
            for (int variant = 0; variant < 3; ++variant) {
                auto* b = benchmark::RegisterBenchmark(kVariants[variant], walkBenchmark, variant)->Arg(arg);
                b->Unit(benchmark::kMillisecond)->UseRealTime();
                if (size >= 100000) b->Iterations(1);
            }
        }
        auto* load = benchmark::RegisterBenchmark("load", loadBenchmark)->Arg(arg);
        load->Unit(benchmark::kMillisecond)->UseRealTime();
        if (size >= 100000) load->Iterations(1);
    }

    // One untimed pass of each session first: catalogs, code and the
    // allocator are warm before the smallest model is timed.
    for (int variant = 0; variant < 3; ++variant) {
        const kxhost::WalkResult warmUp = instance.session(variant).walk(*instance.model(kSizes[0]).model);
        benchmark::DoNotOptimize(warmUp);
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(std::cout, instance.leafCount());
    benchmark::Shutdown();
    bench = nullptr;
    return 0;
}
