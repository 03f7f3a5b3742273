#pragma once

// What vkcheck merge reads: a share's report file as a tree, and the values
// in it with the place that messages name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/JsonStream.hpp"
#include "kxframework/JsonCursor.hpp"

namespace vkcheck {

/// The JSON document in `file`. Only a regular file is read (a FIFO, a device
/// or a folder is refused before it is opened for reading); nesting deeper
/// than kxhost::kMaxJsonDepth levels is refused before the tree holds it, and
/// the file costs its size once besides the tree. Throws std::runtime_error
/// "FILE: …" naming the place.
JsonStream::Json readReportFile(const std::string& file);

/// Failures of a report file's values: "FILE: PATH: expected a text" ("FILE:
/// what" at the top level), a std::runtime_error.
struct ReportFailure : kxframework::JsonWording {
    const std::string* file;
    [[noreturn]] void fail(const std::string& path, std::string_view problem) const;
};

/// A value of a report file and where it stands in it; every accessor checks
/// the kind of value it answers.
using ReportValue = kxframework::JsonCursor<JsonStream::Json, ReportFailure>;

/// The document of a report file read into `document`, for typed access.
inline ReportValue reportRoot(const std::string& file, JsonStream::Json& document) {
    return ReportValue(document, ReportFailure{{}, &file});
}

}  // namespace vkcheck
