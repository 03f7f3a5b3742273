// Hostile files (hundreds of MB of white space, a long text, deep lists and
// objects, long lists of members, files that are no regular file) fed to the
// runtime's loaders in a child process whose address space is limited to a
// small multiple of the file's size: the load ends with the loader's clear
// error (file, line, column), never with memory exhausted.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>

#include "support/HostFixture.hpp"
#include "support/Sanitizers.hpp"
#include "kxhost/CatalogStore.hpp"
#include "kxhost/ConfigurationLoader.hpp"
#include "kxhost/JsonDocument.hpp"
#include "kxhost/Model.hpp"

namespace {

namespace fs = std::filesystem;

/// The address space a load may take beyond what the process holds already, per input byte.
constexpr std::size_t kBytesPerInputByte = 8;
constexpr std::size_t kSlack = 64u << 20;
constexpr std::size_t kMiB = 1u << 20;

std::size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

/// A file in a fresh temporary folder, removed with it.
class TempFile {
public:
    explicit TempFile(const std::string& name)
        : folder_(fs::temp_directory_path() / ("kxhost-hostile-" + std::to_string(::getpid()))),
          path_((folder_ / name).string()) {
        fs::create_directories(folder_);
    }
    ~TempFile() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    const std::string& path() const { return path_; }

    /// Writes head, `count` copies of `unit`, then tail.
    void write(const std::string& head, const std::string& unit, std::size_t count, const std::string& tail) {
        std::ofstream out(path_, std::ios::binary);
        std::string block;
        for (std::size_t i = 0; i < 4096; ++i) block += unit;
        out << head;
        for (std::size_t done = 0; done < count; done += 4096) {
            const std::size_t n = std::min<std::size_t>(4096, count - done);
            out.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
        }
        out << tail;
        ASSERT_TRUE(out.good());
        out.close();
        size_ = fs::file_size(path_);
    }
    std::size_t size() const { return size_; }

private:
    fs::path folder_;
    std::string path_;
    std::size_t size_ = 0;
};

using kxtest::kMemoryIsBounded;

/// Runs `load` in a child limited to `bytesPerInputByte` times `inputBytes`
/// more address space; the message of its HostError, what it answered when it
/// threw none, or what else ended it.
std::string describeUnderLimit(std::size_t inputBytes, const std::function<std::string()>& load,
                               std::size_t bytesPerInputByte = kBytesPerInputByte) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const rlim_t limit = addressSpaceInUse() + bytesPerInputByte * inputBytes + kSlack;
        const rlimit bound{limit, limit};
        int status = 0;
        std::string message;
        if (kMemoryIsBounded && ::setrlimit(RLIMIT_AS, &bound) != 0) {
            message = "setrlimit failed";
        } else {
            try {
                message = load();
            } catch (const kxhost::HostError& error) {
                message = error.what();
            } catch (const std::bad_alloc&) {
                message = "out of memory";
            } catch (const std::exception& error) {
                message = std::string("other exception: ") + error.what();
            }
        }
        const char* data = message.data();
        std::size_t left = message.size();
        while (left > 0) {
            const ssize_t written = ::write(pipeFds[1], data, left);
            if (written <= 0) break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::close(pipeFds[1]);
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child ended by signal " + std::to_string(WTERMSIG(status)) + " after: " + message;
    return message;
}

/// The same for a load that answers nothing: "loaded" when it threw nothing.
std::string loadUnderLimit(std::size_t inputBytes, const std::function<void()>& load,
                           std::size_t bytesPerInputByte = kBytesPerInputByte) {
    return describeUnderLimit(inputBytes, [&] { return load(), std::string("loaded"); }, bytesPerInputByte);
}

std::string endOfInput(const std::string& path, std::size_t size, std::size_t line, std::size_t column) {
    return path + ": JSON parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
           " (byte " + std::to_string(size + 1) + "): syntax error while parsing value - unexpected end of input; "
           "expected '[', '{', or a literal";
}

void loadModel(const std::string& path) { kxhost::loadModelFile(path); }
void loadConfiguration(const std::string& path) {
    kxtest::ScopedConfigurationManager manager;
    kxhost::loadConfigurationFile(path);
}
void loadCatalog(const std::string& path) { kxhost::CatalogStore().loadFile(path, "en", "Hostile", "h"); }
void loadJsonFile(const std::string& path) { kxhost::readJsonFile(path, "test:json:invalid"); }

/// A loader of the runtime, and the address space it may take per byte of a
/// file of white space: the model's fast path indexes the whole text, the tree
/// readers hold little more than the text.
struct Loader {
    const char* name;
    void (*load)(const std::string& path);
    std::size_t whiteSpaceCost;
    bool readsATree;
};

constexpr Loader kModel{"Model", &loadModel, kBytesPerInputByte, false};
constexpr Loader kConfiguration{"Configuration", &loadConfiguration, 2, true};
constexpr Loader kCatalog{"Catalog", &loadCatalog, 2, true};
constexpr Loader kJsonFile{"JsonFile", &loadJsonFile, 2, true};  // baselines

std::string loaderName(const ::testing::TestParamInfo<Loader>& info) { return info.param.name; }

class HostileInput : public ::testing::TestWithParam<Loader> {};

TEST_P(HostileInput, WhiteSpaceEndsWithThePositionOfTheEnd) {
    TempFile file("space.json");
    file.write("", " \t\r\n", 64 * kMiB, "");  // 256 MiB
    const std::size_t lines = 64 * kMiB + 1;
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { GetParam().load(file.path()); }, GetParam().whiteSpaceCost),
              endOfInput(file.path(), file.size(), lines, 1));
}

TEST_P(HostileInput, AnUnterminatedLongTextIsQuotedByItsEnd) {
    TempFile file("text.json");
    const std::string head = GetParam().readsATree ? "{\"configurations\":\"" : "{\"name\":\"";
    file.write(head, "a", 100 * kMiB, "");
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { GetParam().load(file.path()); }),
              file.path() + ": JSON parse error at line 1, column " + std::to_string(file.size() + 1) + " (byte " +
                  std::to_string(file.size() + 1) +
                  "): syntax error while parsing value - invalid string: missing closing quote; last read: "
                  "'\xE2\x80\xA6" + std::string(200, 'a') + "'");
}

TEST_P(HostileInput, DeepListsOfAnIgnoredMember) {
    TempFile file("deep.json");
    file.write("{\"x\":", "[\n", 50 * kMiB, "");  // 100 MiB
    const std::string message = loadUnderLimit(file.size(), [&] { GetParam().load(file.path()); });
    // Each reader stops at its nesting limit: the Nth list is the N+1st level.
    const std::size_t limit = GetParam().readsATree ? 512 : 2002;
    EXPECT_EQ(message, file.path() + ": JSON parse error at line " + std::to_string(limit) + ", column 1 (byte " +
                           std::to_string(5 + 2 * (limit - 1) + 1) + "): nested deeper than " +
                           std::to_string(limit) + " levels");
}

/// Only regular files are read: a device or a FIFO may never end, and reading
/// one waits or fills the memory. Each is refused before anything is read.
TEST_P(HostileInput, WhatIsNoRegularFileIsRefusedAtOnce) {
    TempFile fifo("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    TempFile folder("folder.json");
    fs::create_directory(folder.path());
    const struct {
        std::string path, message;
    } cases[] = {
        {"/dev/zero", "/dev/zero: not a regular file"},
        {fifo.path(), fifo.path() + ": not a regular file"},  // no writer: opening it would wait
        {folder.path(), folder.path() + ": is a folder, not a file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loadUnderLimit(1, [&] { GetParam().load(c.path); }), c.message) << c.path;
}

INSTANTIATE_TEST_SUITE_P(Loaders, HostileInput, ::testing::Values(kModel, kConfiguration, kCatalog, kJsonFile),
                         loaderName);

TEST(HostileInput, ALongNameLoadsWithinTheBound) {
    TempFile file("name.json");
    file.write("{\"name\":\"", "n", 100 * kMiB, "\",\"blocks\":[{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1}]}");
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { kxhost::loadModelFile(file.path()); }), "loaded");
}

constexpr std::size_t kMany = 100000;

std::string repeated(const std::string& unit, std::size_t count) {
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

/// `count` members "<prefix><i>":<value>, joined by commas.
std::string members(const std::string& prefix, const std::string& value, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? ",\"" : "\"") + prefix + std::to_string(i) + "\":" + value;
    return text;
}

const std::string kBlockHead = "{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1";
const std::string kOneBlock = "{\"name\":\"m\",\"blocks\":[" + kBlockHead;
const std::string kOneBlockEnd = "}]}";

/// A hostile document, what its loader answers (after "<file>: ", or "loaded: …"
/// with what the load gave), and what the answer is made of.
struct Hostile {
    const char* name;
    std::string text;
    std::string outcome;
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.name; }

/// The model's blocks and the parameters of its last top-level block, in short.
std::string modelSummary(const std::string& path) {
    const auto model = kxhost::loadModelFile(path);
    const VKBlock& block = *model->blocks().back();
    std::string summary = "loaded: " + std::to_string(model->blockCount()) + " blocks";
    if (const std::u16string* last = block.findParam("p" + std::to_string(kMany - 1)))
        summary += ", p" + std::to_string(kMany - 1) + "=" + fl::i18n::to_string(*last);
    try {
        summary += ", int " + std::to_string(kMany - 1) + "=" +
                   std::to_string(block.getIntParam(static_cast<std::int32_t>(kMany - 1)));
    } catch (const kxhost::HostError&) {
    }
    return summary;
}

/// The path of the block `levels` levels deep, the first child each time.
std::string firstChildPath(std::size_t levels) {
    std::string path = "blocks[0]";
    for (std::size_t i = 1; i < levels; ++i) path += ".blocks[0]";
    return path;
}

const std::string kNestedBlock = "[" + kBlockHead + ",\"blocks\":";

std::vector<Hostile> hostileModels() {
    const std::string manyParams = kOneBlock + ",\"params\":{" + members("p", "\"v\"", kMany);
    const std::string manyNumbers = kOneBlock + ",\"intParams\":{" + members("", "7", kMany);
    const std::string deepest = "{\"name\":\"m\",\"blocks\":" + repeated(kNestedBlock, 999) + "[" + kBlockHead;
    const std::string closeDeepest = "}]" + repeated("}]", 999) + "}";
    return {
        {"10^5-deep lists of an ignored member", "{\"x\":" + repeated("[", kMany),
         // the 2002nd list opens the 2003rd level
         "JSON parse error at line 1, column 2007 (byte 2007): nested deeper than 2002 levels"},
        {"10^5-deep objects of an ignored member", "{\"x\":" + repeated("{\"a\":", kMany),
         "JSON parse error at line 1, column 10011 (byte 10011): nested deeper than 2002 levels"},
        {"10^5-deep blocks", "{\"name\":\"m\",\"blocks\":" + repeated(kNestedBlock, kMany),
         firstChildPath(1001) + ": blocks nested deeper than 1000 levels"},
        {"the deepest block's members at the 2002nd level", deepest + ",\"x\":[],\"params\":{}" + closeDeepest,
         "loaded: 1000 blocks"},
        {"a list inside an ignored member of the deepest block", deepest + ",\"x\":[[]]" + closeDeepest,
         "JSON parse error at line 1, column " + std::to_string(deepest.size() + 7) + " (byte " +
             std::to_string(deepest.size() + 7) + "): nested deeper than 2002 levels"},
        {"10^5 text parameters in one block", manyParams + "}" + kOneBlockEnd, "loaded: 1 blocks, p99999=v"},
        {"10^5 integer parameters in one block", manyNumbers + "}" + kOneBlockEnd, "loaded: 1 blocks, int 99999=7"},
        {"a text parameter repeated after 10^5", manyParams + ",\"p0\":\"w\"}" + kOneBlockEnd,
         "blocks[0].params.p0: duplicate parameter"},
        {"an integer parameter repeated after 10^5", manyNumbers + ",\"99998\":1}" + kOneBlockEnd,
         "blocks[0].intParams.99998: duplicate parameter"},
        {"10^5 blocks after one with 10^5 parameters",
         "{\"name\":\"m\",\"blocks\":[" + kBlockHead + ",\"params\":{" + members("q", "\"v\"", kMany) + "}}," +
             repeated(kBlockHead + ",\"params\":{\"a\":\"v\"}},", kMany) + kBlockHead + ",\"params\":{" +
             members("p", "\"v\"", kMany) + "}" + kOneBlockEnd,
         "loaded: 100002 blocks, p99999=v"},
    };
}

class HostileModel : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileModel, EndsWithinTheBound) {
    TempFile file("model.json");
    file.write(GetParam().text, "", 0, "");
    const std::string& outcome = GetParam().outcome;
    EXPECT_EQ(describeUnderLimit(file.size(), [&] { return modelSummary(file.path()); }),
              outcome.rfind("loaded", 0) == 0 ? outcome : file.path() + ": " + outcome);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileModel, ::testing::ValuesIn(hostileModels()));

/// What a tree reader answers for one document: after "<file>: ", or "loaded".
struct TreeOutcomes {
    std::string configuration, catalog, jsonFile;
    TreeOutcomes(std::string all) : configuration(all), catalog(all), jsonFile(std::move(all)) {}
    TreeOutcomes(std::string configuration, std::string catalog, std::string jsonFile)
        : configuration(std::move(configuration)), catalog(std::move(catalog)), jsonFile(std::move(jsonFile)) {}
};

struct HostileTree {
    const char* name;
    std::string text;
    TreeOutcomes outcome;
};

void PrintTo(const HostileTree& hostile, std::ostream* out) { *out << hostile.name; }

std::vector<HostileTree> hostileTrees() {
    const std::string inValue = "{\"configurations\":{\"0\":{\"c\":{\"inputParameters\":[{\"name\":\"n\",\"value\":";
    return {
        {"10^5-deep lists", "{\"x\":" + repeated("[", kMany),
         // the 512th list opens the 513th level
         std::string("JSON parse error at line 1, column 517 (byte 517): nested deeper than 512 levels")},
        {"10^5-deep objects", "{\"x\":" + repeated("{\"a\":", kMany),
         std::string("JSON parse error at line 1, column 2561 (byte 2561): nested deeper than 512 levels")},
        {"10^5-deep lists in a member the configuration reads", inValue + repeated("[", kMany),
         // the value list is the 7th level: its 507th list the 513th
         "JSON parse error at line 1, column " + std::to_string(inValue.size() + 507) + " (byte " +
             std::to_string(inValue.size() + 507) + "): nested deeper than 512 levels"},
        {"10^5 members, the first repeated at the end", "{" + members("k", "\"v\"", kMany) + ",\"k0\":\"w\"}",
         TreeOutcomes("missing required member \"configurations\"", "loaded: 100000 messages, k0=w",
                      "loaded: 100000 members, k0=w")},
        {"10^5 check IDs", "{\"configurations\":{\"0\":{" + members("c", "{}", kMany) + "}}}",
         TreeOutcomes("loaded", "configurations: expected a text", "loaded: 1 members")},
    };
}

std::string catalogSummary(const std::string& path) {
    kxhost::CatalogStore store;
    store.loadFile(path, "en", "Hostile", "h");
    std::size_t count = 0;
    while (store.find("en", "Hostile:h:k" + std::to_string(count))) ++count;
    const std::u16string* first = store.find("en", "Hostile:h:k0");
    return "loaded: " + std::to_string(count) + " messages, k0=" + (first ? fl::i18n::to_string(*first) : "none");
}

std::string jsonFileSummary(const std::string& path) {
    const nlohmann::ordered_json document = kxhost::readJsonFile(path, "test:json:invalid");
    std::string summary = "loaded: " + std::to_string(document.size()) + " members";
    if (const auto k0 = document.find("k0"); k0 != document.end()) summary += ", k0=" + k0->get<std::string>();
    return summary;
}

class HostileTreeInput : public ::testing::TestWithParam<HostileTree> {};

TEST_P(HostileTreeInput, EndsWithinTheBound) {
    TempFile file("tree.json");
    file.write(GetParam().text, "", 0, "");
    const TreeOutcomes& outcome = GetParam().outcome;
    const auto expected = [&](const std::string& what) {
        return what.rfind("loaded", 0) == 0 ? what : file.path() + ": " + what;
    };
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { loadConfiguration(file.path()); }), expected(outcome.configuration));
    EXPECT_EQ(describeUnderLimit(file.size(), [&] { return catalogSummary(file.path()); }), expected(outcome.catalog));
    EXPECT_EQ(describeUnderLimit(file.size(), [&] { return jsonFileSummary(file.path()); }),
              expected(outcome.jsonFile));
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileTreeInput, ::testing::ValuesIn(hostileTrees()));

}  // namespace
