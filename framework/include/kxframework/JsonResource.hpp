#pragma once

// Reading a JSON resource of a bundle (manifest.json, and whatever a bundle
// ships for its host): within bounds, and with every problem a BundleError
// that names the bundle file, the resource and the place at fault, either
// the member path (nested keys joined with '/', as a flat key may itself hold
// a dot; array elements as "[index]") or the line and column of a syntax error.
//
// Header-only: the readers of the framework and of its users share it.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "kxframework/BundleError.hpp"

namespace kxframework {

inline std::string memberPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "/" + key;
}

inline std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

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

    /// `value`, unless it is not of that type.
    const json& expect(const json& value, const std::string& path, json::value_t type) const {
        if (!hasType(value, type)) fail(path, std::string("must be ") + describe(type) + ", not " + value.type_name());
        return value;
    }

    const json* optional(const json& object, const std::string& path, const char* key, json::value_t type) const {
        auto found = object.find(key);
        if (found == object.end()) return nullptr;
        return &expect(*found, memberPath(path, key), type);
    }

    const json& required(const json& object, const std::string& path, const char* key, json::value_t type) const {
        if (const json* member = optional(object, path, key, type)) return *member;
        fail(memberPath(path, key), "is missing");
    }

    std::string text(const json& object, const std::string& path, const char* key, bool isRequired) const {
        const json* member = isRequired ? &required(object, path, key, json::value_t::string)
                                        : optional(object, path, key, json::value_t::string);
        if (!member) return {};
        std::string value = member->get<std::string>();
        if (isRequired && value.empty()) fail(memberPath(path, key), "must not be empty");
        return value;
    }

    const std::string& bundleFile() const noexcept { return bundleFile_; }
    const std::string& resource() const noexcept { return resource_; }

private:
    static bool hasType(const json& value, json::value_t type) {
        switch (type) {
            case json::value_t::number_integer: return value.is_number_integer();
            default: return value.type() == type;
        }
    }

    static const char* describe(json::value_t type) {
        switch (type) {
            case json::value_t::object: return "an object";
            case json::value_t::array: return "an array";
            case json::value_t::string: return "a string";
            case json::value_t::boolean: return "a boolean";
            case json::value_t::number_integer: return "an integer";
            default: return "a value of another type";
        }
    }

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
            for (const auto& level : open_)
                path = level.isArray ? elementPath(path, level.index) : memberPath(path, level.key);
            return path;
        }

        const JsonResourceReader& reader_;
        const JsonResourceBounds& bounds_;
        std::vector<Level> open_;
    };

    std::string bundleFile_;
    std::string resource_;
};

}  // namespace kxframework
