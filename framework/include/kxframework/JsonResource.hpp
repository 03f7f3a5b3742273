#pragma once

// Reading a JSON resource of a bundle (manifest.json, and whatever a bundle
// ships for its host): within bounds, and with every problem a BundleError
// that names the bundle file, the resource and the place at fault, either
// the member path (as kxframework/JsonCursor.hpp writes it) or the line and
// column of a syntax error.
//
// Header-only: the readers of the framework and of its users share it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "kxframework/BundleError.hpp"
#include "kxframework/JsonCursor.hpp"

namespace kxframework {

/// The bounds a resource is held to before a tree is built from it.
struct JsonResourceBounds {
    std::size_t maxSize;   // bytes
    std::size_t maxDepth;  // arrays and objects, the top level counted
    const char* noun;      // how the size and depth messages name the resource: "a manifest"
};

class JsonResourceReader {
public:
    using json = nlohmann::json;

    JsonResourceReader(std::string bundleFile, std::string resource)
        : bundleFile_(std::move(bundleFile)), resource_(std::move(resource)) {}

    /// "bundle FILE: RESOURCE: key "PATH" PROBLEM".
    BundleError keyError(const std::string& path, const std::string& problem) const {
        return BundleError(bundleFile_, resource_ + ": key \"" + path + "\" " + problem);
    }
    [[noreturn]] void fail(const std::string& path, const std::string& problem) const {
        throw keyError(path, problem);
    }

    /// The tree of `text`. Text beyond the size bound is refused unread; a
    /// first pass refuses text that is not JSON and nesting beyond the depth
    /// bound before any tree is built (the library builds one without
    /// recursion, but what walks it afterwards recurses as deep as it goes).
    json parse(const std::string& text, const JsonResourceBounds& bounds) const {
        if (text.size() > bounds.maxSize)
            throw BundleError(bundleFile_, resource_ + " holds " + std::to_string(text.size()) + " bytes; " +
                                               bounds.noun + " holds at most " + std::to_string(bounds.maxSize));
        NestingBound bound(*this, bounds);
        json::sax_parse(text, &bound);
        return json::parse(text);
    }

    /// How a resource words its problems: "key "PATH" must be a string, not number", "key "PATH" is missing".
    class Failure : public JsonWording {
    public:
        static constexpr bool kMissingAtMember = true;

        explicit Failure(const JsonResourceReader& reader) : reader_(&reader) {}

        [[noreturn]] void fail(const std::string& path, std::string_view problem) const {
            reader_->fail(path, std::string(problem));
        }
        static std::string kindProblem(JsonKind wanted, const char* words, const char* typeName) {
            return std::string("must be ") + (words ? words : describe(wanted)) + ", not " + typeName;
        }
        static std::string missingProblem(std::string_view) { return "is missing"; }
        static const char* describe(JsonKind kind) {
            switch (kind) {
                case JsonKind::list: return "an array";
                case JsonKind::text: return "a string";
                default: return JsonWording::describe(kind);
            }
        }

    private:
        const JsonResourceReader* reader_;
    };
    using Cursor = JsonCursor<const json, Failure>;

    /// The document read by parse(), for typed access to its members.
    Cursor root(const json& document) const { return Cursor(document, Failure(*this)); }

    const std::string& bundleFile() const noexcept { return bundleFile_; }
    const std::string& resource() const noexcept { return resource_; }

private:
    /// A syntax error (or a number out of range) in words: without the
    /// library's own prefix ("[json.exception.parse_error.101] ").
    static std::string describe(const json::exception& error) {
        std::string detail = error.what();
        if (auto end = detail.find("] "); !detail.empty() && detail.front() == '[' && end != std::string::npos)
            detail.erase(0, end + 2);
        return detail;
    }

    /// Parser events with a stack of the open arrays and objects, which knows
    /// the key path of the value being read. It refuses to open one level
    /// more than the bound, so it never holds more than that.
    class NestingBound {
    public:
        NestingBound(const JsonResourceReader& reader, const JsonResourceBounds& bounds)
            : reader_(reader), bounds_(bounds) {}

        bool null() { return valueDone(); }
        bool boolean(bool) { return valueDone(); }
        bool number_integer(json::number_integer_t) { return valueDone(); }
        bool number_unsigned(json::number_unsigned_t) { return valueDone(); }
        bool number_float(json::number_float_t, const json::string_t&) { return valueDone(); }
        bool string(json::string_t&) { return valueDone(); }
        bool binary(json::binary_t&) { return valueDone(); }

        bool start_object(std::size_t) { return open(false); }
        bool key(json::string_t& key) {
            open_.back().key = key;
            return true;
        }
        bool end_object() { return close(); }
        bool start_array(std::size_t) { return open(true); }
        bool end_array() { return close(); }

        bool parse_error(std::size_t, const std::string&, const json::exception& error) {
            throw BundleError(reader_.bundleFile_, reader_.resource_ + " is not valid JSON: " + describe(error));
        }

    private:
        struct Level {
            bool isArray;
            std::size_t index = 0;  // of the element being read
            std::string key;        // of the member being read
        };

        bool open(bool isArray) {
            if (open_.size() == bounds_.maxDepth)
                reader_.fail(path(), "nests arrays and objects deeper than " + std::to_string(bounds_.maxDepth) +
                                         " levels, the most " + bounds_.noun + " may hold");
            open_.push_back(Level{isArray, 0, {}});
            return true;
        }

        bool close() {
            open_.pop_back();
            return valueDone();
        }

        /// The next value of the enclosing array has the next index.
        bool valueDone() {
            if (!open_.empty() && open_.back().isArray) ++open_.back().index;
            return true;
        }

        std::string path() const {
            std::string path;
            for (const auto& level : open_) {
                if (level.isArray) appendIndex(path, level.index);
                else appendKey(path, level.key);
            }
            return path;
        }

        const JsonResourceReader& reader_;
        const JsonResourceBounds& bounds_;
        std::vector<Level> open_;
    };

    std::string bundleFile_;
    std::string resource_;
};

/// The text of member `name`, which must be there and not be empty.
inline std::string requiredText(const JsonResourceReader::Cursor& object, std::string_view name) {
    const JsonResourceReader::Cursor member = object.member(name);
    if (member.text().empty()) member.fail("must not be empty");
    return member.text();
}

/// The text of member `name`, empty when there is none.
inline std::string optionalText(const JsonResourceReader::Cursor& object, std::string_view name) {
    const auto member = object.find(name);
    return member ? member->text() : std::string();
}

}  // namespace kxframework
