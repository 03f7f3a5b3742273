#pragma once

// Places a whole file can be saved to, shared by the tests of every writer
// (-o, --write-baseline, model/save): what is planted at the target or beside
// it, and whether the save must be refused. Around a save the folder is
// compared entry by entry: a refused save changes nothing; an accepted one
// changes only the target, into a regular file with the old file's mode (a new
// file's: 0666 less the umask), and leaves nothing behind.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Texts.hpp"

namespace kxtest {

struct SaveTarget {
    const char* name;  // a test name
    bool refused;
    bool needsRoot;
    /// Makes what is at or beside `target` in its empty folder.
    std::function<void(const std::filesystem::path& target)> plant;
    std::string fileName = {};  // the target's name, when the row needs one of its own
};

inline std::ostream& operator<<(std::ostream& out, const SaveTarget& target) { return out << target.name; }

inline void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode = 0644) {
    { std::ofstream(file, std::ios::binary) << text; }
    ::chmod(file.c_str(), mode);
}

/// The name the model editor once wrote to before renaming.
inline std::filesystem::path oldFixedTemporary(const std::filesystem::path& target) {
    return target.string() + ".saving";
}

inline const std::vector<SaveTarget>& saveTargets() {
    namespace fs = std::filesystem;
    using Path = const fs::path&;
    static const std::vector<SaveTarget> targets = {
        {"NewFile", false, false, [](Path) {}},
        {"NewFileOfTheLongestName", false, false, [](Path) {}, std::string(NAME_MAX - 5, 'n') + ".json"},
        {"PrivateFileKeepsItsMode", false, false, [](Path t) { writeText(t, "old", 0600); }},
        {"SharedFileKeepsItsMode", false, false, [](Path t) { writeText(t, "old", 0664); }},
        {"HardLinkKeepsTheOldText", false, false,
         [](Path t) {
             writeText(t, "old");
             fs::create_hard_link(t, t.parent_path() / "link");
         }},
        {"SymlinkAtTheFixedTemporaryNameIsNotFollowed", false, false,
         [](Path t) {
             writeText(t, "old");
             writeText(t.parent_path() / "victim", "victim");
             fs::create_symlink("victim", oldFixedTemporary(t));
         }},
        {"FolderAtTheFixedTemporaryNameStays", false, false,
         [](Path t) {
             writeText(t, "old");
             fs::create_directory(oldFixedTemporary(t));
         }},
        {"SymlinkToAFile", true, false,
         [](Path t) {
             writeText(t.parent_path() / "victim", "victim");
             fs::create_symlink("victim", t);
         }},
        {"DanglingSymlink", true, false, [](Path t) { fs::create_symlink("absent", t); }},
        {"Folder", true, false, [](Path t) { fs::create_directory(t); }},
        {"Fifo", true, false, [](Path t) { ASSERT_EQ(::mkfifo(t.c_str(), 0644), 0); }},
        // The numbers of the null device: harmless should it be written.
        {"DeviceNode", true, true, [](Path t) { ASSERT_EQ(::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }},
    };
    return targets;
}

/// What a folder holds, entry by entry: type, mode, a link's target, a file's text.
inline std::map<std::string, std::string> folderState(const std::filesystem::path& folder) {
    std::map<std::string, std::string> state;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        std::string& text = state[entry.path().filename().string()];
        text = "mode " + std::to_string(status.st_mode);
        if (S_ISLNK(status.st_mode)) text += " -> " + std::filesystem::read_symlink(entry.path()).string();
        if (S_ISREG(status.st_mode)) text += ": " + slurp(entry.path());
        if (S_ISDIR(status.st_mode)) text += " holding " + std::to_string(folderState(entry.path()).size());
    }
    return state;
}

inline mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

/// The answer of a writer: whether it saved, and what it said.
struct SaveOutcome {
    bool saved = false;
    std::string message;
};

/// Plants `target` in an empty `folder`, saves to its file `name` with
/// `save`, and checks the folder afterwards as the header says. `written`
/// tells whether a saved text is what the writer writes.
inline void expectSaveTarget(const SaveTarget& target, const std::filesystem::path& folder, const std::string& name,
                             const std::function<SaveOutcome(const std::string& file)>& save,
                             const std::function<bool(const std::string& text)>& written) {
    namespace fs = std::filesystem;
    if (target.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string fileName = target.fileName.empty() ? name : target.fileName;
    const fs::path file = folder / fileName;
    target.plant(file);
    if (::testing::Test::HasFatalFailure()) return;
    // A writer that opens a pipe must not wait for a reader.
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat before {};
    const bool existed = ::lstat(file.c_str(), &before) == 0;
    std::map<std::string, std::string> expected = folderState(folder);

    const SaveOutcome outcome = save(file.string());
    if (reader >= 0) ::close(reader);

    if (target.refused) {
        EXPECT_FALSE(outcome.saved) << "saved over " << target.name;
        EXPECT_TRUE(contains(outcome.message, file.string())) << outcome.message;
    } else {
        ASSERT_TRUE(outcome.saved) << outcome.message;
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_mode & 07777, existed ? before.st_mode & 07777 : 0666 & ~currentUmask());
        EXPECT_TRUE(written(slurp(file))) << slurp(file);
        expected.erase(fileName);  // checked above
    }
    std::map<std::string, std::string> state = folderState(folder);
    if (!target.refused) state.erase(fileName);
    EXPECT_EQ(state, expected);
}

}  // namespace kxtest
