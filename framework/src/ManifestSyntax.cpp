#include "ManifestSyntax.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <vector>

#include "BundleManifest.hpp"
#include "ManifestKeys.hpp"
#include "kxframework/BundleError.hpp"

namespace kxframework {

namespace {

using nlohmann::json;

/// A syntax error (or a number out of range) in words: without the library's
/// own prefix ("[json.exception.parse_error.101] "), which says nothing to people.
std::string describe(const json::exception& error) {
    std::string detail = error.what();
    if (auto end = detail.find("] "); !detail.empty() && detail.front() == '[' && end != std::string::npos)
        detail.erase(0, end + 2);
    return detail;
}

/// Parser events with a stack of the open arrays and objects, which knows
/// the key path of the value being read. It refuses to open one level more
/// than the bound, so it never holds more than that.
class NestingBound {
public:
    explicit NestingBound(const std::string& bundleFile) : bundleFile_(bundleFile) {}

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
        throw BundleError(bundleFile_, "manifest.json is not valid JSON: " + describe(error));
    }

private:
    struct Level {
        bool isArray;
        std::size_t index = 0;  // of the element being read
        std::string key;        // of the member being read
    };

    bool open(bool isArray) {
        if (open_.size() == BundleManifest::kMaxDepth)
            throw keyError(bundleFile_, path(),
                           "nests arrays and objects deeper than " + std::to_string(BundleManifest::kMaxDepth) +
                               " levels, the most a manifest may hold");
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

    /// The path of the value being read.
    std::string path() const {
        std::string path;
        for (const auto& level : open_)
            path = level.isArray ? elementPath(path, level.index) : memberPath(path, level.key);
        return path;
    }

    const std::string& bundleFile_;
    std::vector<Level> open_;
};

}  // namespace

void checkManifestSyntax(const std::string& text, const std::string& bundleFile) {
    NestingBound bound(bundleFile);
    json::sax_parse(text, &bound);
}

}  // namespace kxframework
