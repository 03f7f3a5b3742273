#pragma once

// Loading many model files at once.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/Export.hpp"
#include "kxhost/Model.hpp"

namespace kxhost {

/// A model file read, or why it could not be.
struct LoadedModel {
    std::unique_ptr<Model> model;  // null when the file could not be read
    std::string error;             // the loader's message, naming the file and the place
};

/// Reads the files on up to `jobs` threads (0: the cores available). Every
/// model gets the block handles that reading the files one after the other,
/// in the order given, would give it, so reports that show handles do not
/// depend on the threads. Fewer files than threads share the threads out: a
/// single file is read on all of them (loadModelFile). `loaded`, when given,
/// counts the files done.
KXHOST_API std::vector<LoadedModel> loadModelFiles(const std::vector<std::string>& paths, unsigned jobs,
                                                   std::atomic<std::size_t>* loaded = nullptr);

}  // namespace kxhost
