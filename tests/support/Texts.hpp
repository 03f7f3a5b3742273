#pragma once

// What the tests read back from the runner: a file's bytes, the lines of a
// text, whether one text holds another.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kxtest {

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// The file's bytes; empty when it cannot be read.
inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/// The text's lines, without their line feeds.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

}  // namespace kxtest
