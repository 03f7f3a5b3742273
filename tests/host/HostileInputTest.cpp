// Large hostile files (hundreds of MB of white space, a long text, deep lists)
// fed to the model and configuration loaders in a child process whose address
// space is limited to a small multiple of the file's size: the load ends with
// the loader's clear error (file, line, column), never with memory exhausted.

#include <sys/resource.h>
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
#include "kxhost/ConfigurationLoader.hpp"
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

/// Runs `load` in a child limited to kBytesPerInputByte times `inputBytes`
/// more address space; the message of its HostError, "loaded" when it threw
/// none, or what else ended it.
std::string loadUnderLimit(std::size_t inputBytes, const std::function<void()>& load) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const rlim_t limit = addressSpaceInUse() + kBytesPerInputByte * inputBytes + kSlack;
        const rlimit bound{limit, limit};
        int status = 0;
        std::string message;
        if (kMemoryIsBounded && ::setrlimit(RLIMIT_AS, &bound) != 0) {
            message = "setrlimit failed";
        } else {
            try {
                load();
                message = "loaded";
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

using Loader = void (*)(const std::string&);

class HostileInput : public ::testing::TestWithParam<Loader> {};

TEST_P(HostileInput, WhiteSpaceEndsWithThePositionOfTheEnd) {
    TempFile file("space.json");
    file.write("", " \t\r\n", 64 * kMiB, "");  // 256 MiB
    const std::size_t lines = 64 * kMiB + 1;
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { GetParam()(file.path()); }),
              endOfInput(file.path(), file.size(), lines, 1));
}

TEST_P(HostileInput, AnUnterminatedLongTextIsQuotedByItsEnd) {
    TempFile file("text.json");
    const std::string head = GetParam() == &loadModel ? "{\"name\":\"" : "{\"configurations\":\"";
    file.write(head, "a", 100 * kMiB, "");
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { GetParam()(file.path()); }),
              file.path() + ": JSON parse error at line 1, column " + std::to_string(file.size() + 1) + " (byte " +
                  std::to_string(file.size() + 1) +
                  "): syntax error while parsing value - invalid string: missing closing quote; last read: "
                  "'\xE2\x80\xA6" + std::string(200, 'a') + "'");
}

TEST_P(HostileInput, DeepListsOfAnIgnoredMember) {
    TempFile file("deep.json");
    file.write("{\"x\":", "[\n", 50 * kMiB, "");  // 100 MiB
    const std::string message = loadUnderLimit(file.size(), [&] { GetParam()(file.path()); });
    if (GetParam() == &loadModel) {
        EXPECT_EQ(message, endOfInput(file.path(), file.size(), 50 * kMiB + 1, 1));
    } else {
        // The tree readers stop at their nesting limit: the 512th list is the 513th level.
        EXPECT_EQ(message, file.path() + ": JSON parse error at line 512, column 1 (byte " +
                               std::to_string(5 + 2 * 511 + 1) + "): nested deeper than 512 levels");
    }
}

INSTANTIATE_TEST_SUITE_P(Loaders, HostileInput, ::testing::Values(&loadModel, &loadConfiguration),
                         [](const ::testing::TestParamInfo<Loader>& info) {
                             return info.param == &loadModel ? std::string("Model") : std::string("Configuration");
                         });

TEST(HostileInput, ALongNameLoadsWithinTheBound) {
    TempFile file("name.json");
    file.write("{\"name\":\"", "n", 100 * kMiB, "\",\"blocks\":[{\"name\":\"b\",\"type\":\"T\",\"typeCode\":1}]}");
    EXPECT_EQ(loadUnderLimit(file.size(), [&] { kxhost::loadModelFile(file.path()); }), "loaded");
}

}  // namespace
