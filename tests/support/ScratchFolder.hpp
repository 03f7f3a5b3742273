#pragma once

// An empty folder of a test's own, removed with what it holds.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kxtest {

class ScratchFolder {
public:
    /// `below` + "<prefix>-<pid>-<test name><label>": below the working folder
    /// when `below` is empty, so that paths relative to it can be given too.
    explicit ScratchFolder(const std::string& prefix, const std::string& label = "",
                           const std::filesystem::path& below = {}) {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name() + label;
        std::replace(name.begin(), name.end(), '/', '_');  // of parameterized tests
        path_ = below / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    /// The names of what it holds, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace kxtest
