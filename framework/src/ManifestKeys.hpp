#pragma once

// How manifest errors name the place at fault: nested keys joined with '/',
// as a flat key may itself hold a dot, and array elements as "[index]".

#include <cstddef>
#include <string>

#include "kxframework/BundleError.hpp"

namespace kxframework {

inline std::string memberPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "/" + key;
}

inline std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

/// "bundle FILE: manifest.json: key "PATH" PROBLEM".
inline BundleError keyError(const std::string& bundleFile, const std::string& path, const std::string& problem) {
    return BundleError(bundleFile, "manifest.json: key \"" + path + "\" " + problem);
}

}  // namespace kxframework
