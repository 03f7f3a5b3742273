// The writer of whole files: a terminating signal removes its temporary
// files and still ends the process; writers on several threads at once never
// leave the target torn; a large file comes out whole.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kxhost/FileWriter.hpp"
#include "support/ScratchFolder.hpp"
#include "support/Texts.hpp"

namespace {

namespace fs = std::filesystem;

class Folder : public kxtest::ScratchFolder {
public:
    Folder() : ScratchFolder("kx-file-writer", "", fs::temp_directory_path()) {}
};

TEST(FileWriter, ATerminatingSignalRemovesTheTemporaryFilesAndEndsTheProcess) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Folder folder;
        { std::ofstream(folder.path() / "a.json") << "old"; }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            kxhost::FileWriter first((folder.path() / "a.json").string());
            kxhost::FileWriter second((folder.path() / "b.json").string());
            first.write("partial");
            second.write("partial");
            ::raise(signal);
            ::_exit(0);  // the signal did not end the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(folder.names(), std::vector<std::string>{"a.json"});
        EXPECT_EQ(kxtest::slurp(folder.path() / "a.json"), "old");
    }
}

TEST(FileWriter, WritersOnSeveralThreadsLeaveOneWholeFile) {
    Folder folder;
    const std::string target = (folder.path() / "shared.txt").string();
    // Each writer's text is its letter over and over, in pieces: a torn file mixes letters.
    auto textOf = [](char letter) { return std::string(1 << 16, letter); };
    { std::ofstream(target) << textOf('a'); }
    std::atomic<int> writing{4};
    std::vector<std::thread> writers;
    for (char letter : {'a', 'b', 'c', 'd'})
        writers.emplace_back([&, letter] {
            for (int round = 0; round < 25; ++round) {
                kxhost::FileWriter file(target);
                for (int piece = 0; piece < 4; ++piece) file.write(textOf(letter).substr(0, 1 << 14));
                file.commit();
            }
            writing -= 1;
        });
    int torn = 0;
    while (writing > 0) {
        const std::string text = kxtest::slurp(target);
        if (text.size() != 1 << 16 || text.find_first_not_of(text.front()) != std::string::npos) ++torn;
    }
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"shared.txt"});
}

// A file larger than the writeback step, written in pieces that straddle
// it, has every byte where it was written.
TEST(FileWriter, ALargeFileInUnevenPiecesIsWrittenWhole) {
    Folder folder;
    const std::string target = (folder.path() / "large.bin").string();
    std::string expected;
    kxhost::FileWriter file(target);
    for (std::size_t piece = 0; expected.size() < (std::size_t{20} << 20); ++piece) {
        std::string text((std::size_t{1} << 20) + piece * 7919 % 4096, static_cast<char>('a' + piece % 26));
        file.write(text);
        expected += text;
    }
    file.commit();
    const std::string written = kxtest::slurp(target);
    ASSERT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "first difference at byte "
                                     << std::mismatch(written.begin(), written.end(), expected.begin()).first -
                                            written.begin();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"large.bin"});
}

}  // namespace
