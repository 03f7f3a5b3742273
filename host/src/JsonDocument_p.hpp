#pragma once

// Reads a whole JSON document for the loaders that work on the tree.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonInput_p.hpp"
#include "JsonReader_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost::detail {

/// Deeper nesting than this is refused; the formats read as a tree nest a few levels.
constexpr std::size_t kMaxDepth = 512;

/// Builds the tree through the parser's SAX interface and keeps the first
/// error. Besides syntax errors the parser reports numbers out of range this
/// way, with their position; json::parse would throw those without one.
template <class Json>
class DocumentBuilder {
public:
    DocumentBuilder(Json& document, const JsonInput& input) : document_(document), input_(input) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(typename Json::number_integer_t value) { return add(value); }
    bool number_unsigned(typename Json::number_unsigned_t value) { return add(value); }
    bool number_float(typename Json::number_float_t value, const typename Json::string_t&) { return add(value); }
    bool string(typename Json::string_t& value) { return add(std::move(value)); }
    bool binary(typename Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(typename Json::string_t& name) {
        member_ = &(*open_.back())[name];  // a repeated key: the last value wins
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const typename Json::exception& error) {
        byte_ = input_.textByte(position);
        what_ = error.what();
        return false;
    }

    std::size_t byte_ = 0;
    std::string what_;

private:
    /// Places a value where the parser is: the document, the next element or the member named last.
    template <class Value>
    Json* place(Value&& value) {
        if (open_.empty()) {
            document_ = Json(std::forward<Value>(value));
            return &document_;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(Json(std::forward<Value>(value)));
            return &parent.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }
    template <class Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(Json container) {
        if (open_.size() == kMaxDepth) {  // a tree of nested lists costs dozens of bytes per input byte
            byte_ = input_.lastByte();
            what_ = "nested deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        open_.push_back(place(std::move(container)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& document_;
    const JsonInput& input_;
    std::vector<Json*> open_;  // the objects and lists being filled, innermost last
    Json* member_ = nullptr;
};

/// The document; bad JSON is a HostError "<source>: JSON parse error at …".
template <class Json>
Json parseJsonDocument(std::string_view text, const JsonSource& source) {
    Json document;
    JsonInput input(text);
    DocumentBuilder<Json> builder(document, input);
    if (!Json::sax_parse(input.begin(), input.end(), &builder))
        throw HostError(source.parseErrorMessage(text, builder.byte_, builder.what_),
                        source.messageId());
    return document;
}

}  // namespace kxhost::detail
