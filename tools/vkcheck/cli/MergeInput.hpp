#pragma once

// What vkcheck merge reads: a share's report file as a tree, and the values
// in it with the member path that messages name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/JsonStream.hpp"

namespace vkcheck {

/// The JSON document in `file`. Only a regular file is read (a FIFO, a device
/// or a folder is refused before it is opened for reading); nesting deeper
/// than kxhost::kMaxJsonDepth levels is refused before the tree holds it, and
/// the file costs its size once besides the tree. Throws std::runtime_error
/// "FILE: …" naming the place.
JsonStream::Json readReportFile(const std::string& file);

/// A value of a report file and where it stands in it. Every accessor checks
/// the kind of value it answers and throws std::runtime_error
/// "FILE: PATH: expected a text" when it is another, the path written as the
/// runtime's readers write member paths.
class ReportValue {
public:
    ReportValue(const std::string& file, JsonStream::Json& value, std::string path = {})
        : file_(&file), value_(&value), path_(std::move(path)) {}

    /// Member `key` of an object; `FILE: PATH: missing required member "key"` without it.
    ReportValue member(std::string_view key) const;
    /// Member `key` of an object, if it has one.
    std::optional<ReportValue> find(std::string_view key) const;
    /// The number of elements of a list.
    std::size_t size() const;
    /// Element `index` of a list, below size().
    ReportValue element(std::size_t index) const;

    const std::string& text() const;
    std::uint64_t count() const;  // a non-negative integer
    double number() const;
    bool flag() const;
    bool isNull() const { return value_->is_null(); }

    JsonStream::Json& json() const { return *value_; }
    const std::string& file() const { return *file_; }
    const std::string& path() const { return path_; }

    /// Throws "FILE: PATH: what" ("FILE: what" at the top level).
    [[noreturn]] void fail(std::string_view what) const;

private:
    JsonStream::Json& object() const;
    JsonStream::Json& list() const;

    const std::string* file_;
    JsonStream::Json* value_;
    std::string path_;
};

}  // namespace vkcheck
