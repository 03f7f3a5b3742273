#pragma once

// Files built into the runner (generated source, EmbedFiles.cmake), so that
// an installed runner needs no data folder for them.

#include <cstddef>

namespace vkcheck::embedded {

struct File {
    const char* name;  // the file name without its folder
    const char* text;
};

/// docs/checks/*.md, sorted by name.
extern const File kCheckDocs[];
extern const std::size_t kCheckDocsCount;

/// The HTML report's style sheet and script.
extern const File kHtmlAssets[];
extern const std::size_t kHtmlAssetsCount;

}  // namespace vkcheck::embedded
