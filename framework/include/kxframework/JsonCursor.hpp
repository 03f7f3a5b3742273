#pragma once

// Places in a JSON document and typed access to the values at them, shared by
// every reader of our JSON formats: the runtime's configurations and
// catalogs, the framework's manifest, the runner's baselines, rules files and
// merge inputs. A place is written as docs/formats.md ("Places in a JSON
// file") describes: members joined by '.', list elements as "[N]", and a
// member name that is not a plain word as ["…"] with JSON string escaping.
//
// Header-only, with nlohmann-json alone: whatever sits above the framework,
// the runtime included, may include it without linking the framework.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kxframework {

/// Letters, digits, '_' and '-', at least one: a member name written as it is.
inline bool isPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-';
        if (!plain) return false;
    }
    return true;
}

/// `path` one member further: ".name", or ["name"] for a name that is not plain.
inline void appendKey(std::string& path, std::string_view name) {
    if (isPlainName(name)) {
        if (!path.empty()) path += '.';
        path.append(name);
        return;
    }
    path += '[';
    // Bytes that are not UTF-8 become U+FFFD: a message is text.
    path += nlohmann::json(std::string(name)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    path += ']';
}

/// `path` one list element further: "[index]".
inline void appendIndex(std::string& path, std::size_t index) {
    path += '[';
    path += std::to_string(index);
    path += ']';
}

inline std::string memberPath(std::string path, std::string_view name) {
    appendKey(path, name);
    return path;
}

inline std::string elementPath(std::string path, std::size_t index) {
    appendIndex(path, index);
    return path;
}

/// The kinds of value a reader asks for.
enum class JsonKind { object, list, text, integer, count, number, flag };

/// How most of our readers word a value of the wrong kind and a missing
/// member: "PATH: expected a text", "PATH: missing required member "name"".
/// A reader with other words derives from it and hides what it words otherwise.
struct JsonWording {
    /// Whether a missing member is reported at its own place rather than at its object's.
    static constexpr bool kMissingAtMember = false;

    static const char* describe(JsonKind kind) {
        switch (kind) {
            case JsonKind::object: return "an object";
            case JsonKind::list: return "a list";
            case JsonKind::text: return "a text";
            case JsonKind::integer: return "an integer";
            case JsonKind::count: return "a non-negative integer";
            case JsonKind::number: return "a number";
            case JsonKind::flag: return "a boolean";
        }
        return "a value";
    }
    /// `words`, when given, say what is wanted in the reader's own terms.
    static std::string kindProblem(JsonKind wanted, const char* words, const char* /*typeName*/) {
        return std::string("expected ") + (words ? words : describe(wanted));
    }
    static std::string missingProblem(std::string_view name) {
        return "missing required member \"" + std::string(name) + "\"";
    }
};

/// A value of a document and its place there. Every accessor checks the kind
/// of value it answers and fails through `Failure` when it is another; the
/// place grows as the cursor descends, and costs nothing more than that.
///
/// `Json` is an nlohmann document type, const for a reader that only reads.
/// `Failure` is a small copyable policy, derived from JsonWording, with
/// `[[noreturn]] void fail(const std::string& path, std::string_view problem) const`
/// throwing the reader's own error; an empty path is the document itself.
template <class Json, class Failure>
class JsonCursor {
public:
    JsonCursor(Json& value, Failure failure, std::string path = {})
        : value_(&value), failure_(std::move(failure)), path_(std::move(path)) {}

    Json& json() const { return *value_; }
    const std::string& path() const { return path_; }
    const Failure& failure() const { return failure_; }

    [[noreturn]] void fail(std::string_view problem) const { failure_.fail(path_, problem); }
    /// A problem of member `name`, which this object may lack.
    [[noreturn]] void failMember(std::string_view name, std::string_view problem) const {
        failure_.fail(memberPath(path_, name), problem);
    }

    bool is(JsonKind kind) const {
        switch (kind) {
            case JsonKind::object: return value_->is_object();
            case JsonKind::list: return value_->is_array();
            case JsonKind::text: return value_->is_string();
            case JsonKind::integer: return value_->is_number_integer();
            case JsonKind::count: return value_->is_number_unsigned();
            case JsonKind::number: return value_->is_number();
            case JsonKind::flag: return value_->is_boolean();
        }
        return false;
    }
    bool isNull() const { return value_->is_null(); }

    /// This value, unless it is not of `kind`; `words` say what is wanted instead of the kind's name.
    const JsonCursor& expect(JsonKind kind, const char* words = nullptr) const {
        if (!is(kind)) fail(Failure::kindProblem(kind, words, value_->type_name()));
        return *this;
    }

    /// Member `name` of this object, if it has one.
    std::optional<JsonCursor> find(std::string_view name) const {
        expect(JsonKind::object);
        const auto found = value_->find(name);
        if (found == value_->end()) return std::nullopt;
        return JsonCursor(*found, failure_, memberPath(path_, name));
    }
    /// Member `name` of this object, which it must have.
    JsonCursor member(std::string_view name) const {
        if (auto found = find(name)) return std::move(*found);
        if constexpr (Failure::kMissingAtMember) failMember(name, Failure::missingProblem(name));
        fail(Failure::missingProblem(name));
    }
    /// Visits every member of this object in document order as (name, cursor).
    template <class Visit>
    void forEachMember(Visit&& visit) const {
        expect(JsonKind::object);
        for (auto& [name, value] : value_->items()) visit(name, JsonCursor(value, failure_, memberPath(path_, name)));
    }

    /// The number of elements of this list.
    std::size_t size() const { return expect(JsonKind::list).value_->size(); }
    /// Element `index` of this list, below size().
    JsonCursor element(std::size_t index) const {
        expect(JsonKind::list);
        return JsonCursor((*value_)[index], failure_, elementPath(path_, index));
    }

    const std::string& text(const char* words = nullptr) const {
        return expect(JsonKind::text, words).value_->template get_ref<const std::string&>();
    }
    std::int64_t integer() const { return expect(JsonKind::integer).value_->template get<std::int64_t>(); }
    std::uint64_t count() const { return expect(JsonKind::count).value_->template get<std::uint64_t>(); }
    double number() const { return expect(JsonKind::number).value_->template get<double>(); }
    bool flag() const { return expect(JsonKind::flag).value_->template get<bool>(); }

private:
    Json* value_;
    Failure failure_;
    std::string path_;
};

}  // namespace kxframework
