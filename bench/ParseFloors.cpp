/*
 * Parses a JSON file with simdjson in two ways, once into a DOM that is then walked and once on
 * demand, and returns a figure that depends on what was visited. Reading the file is part of both
 * calls. Load and allocation failures throw a runtime_error naming the path; later parse errors
 * surface as simdjson's own exception from value().
 */
#include "ParseFloors.hpp"

#include <stdexcept>

#include <simdjson.h>

namespace kxbench {

namespace {

namespace od = simdjson::ondemand;

// The parser reads in blocks beyond the last byte, hence the padded buffer, which must outlive
// everything parsed from it.
simdjson::padded_string load(const std::string& path) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(path).get(text)) throw std::runtime_error(path + ": cannot read");
    return text;
}

// Counts containers and scalars but not keys: {"a":[1,2]} gives 4, for the object, the array and
// two numbers.
std::size_t count(simdjson::dom::element element) {
    std::size_t n = 1;
    // The object or array is held by name: value() of a temporary result is a
    // reference into it, gone before a range-for over it would begin.
    if (element.is_object()) {
        const simdjson::dom::object object = element.get_object().value();
        for (auto field : object) n += count(field.value);
    } else if (element.is_array()) {
        const simdjson::dom::array array = element.get_array().value();
        for (auto child : array) n += count(child);
    }
    return n;
}

/// The values under `value`, itself included; `sink` takes something of each scalar.
std::size_t read(od::value value, std::size_t& sink) {
    // The on-demand parser moves forward only, so each value is consumed here before the caller's
    // loop advances.
    switch (value.type().value()) {
        case od::json_type::object: {
            std::size_t n = 1;
            for (auto field : value.get_object()) {
                sink += field.unescaped_key().value().size();
                n += read(field.value().value(), sink);
            }
            return n;
        }
        case od::json_type::array: {
            std::size_t n = 1;
            for (auto child : value.get_array()) n += read(child.value(), sink);
            return n;
        }
        case od::json_type::string: sink += value.get_string().value().size(); break;
        case od::json_type::number:
            sink += static_cast<std::size_t>(value.get_number().value().get_number_type());
            break;
        case od::json_type::boolean: sink += value.get_bool().value(); break;
        case od::json_type::null: sink += value.is_null().value(); break;
    }
    return 1;
}

}  // namespace

std::size_t domParse(const std::string& path) {
    const simdjson::padded_string text = load(path);
    simdjson::dom::parser parser;
    // Sets the capacity to the file's size and the permitted nesting depth to 4096.
    if (parser.allocate(text.size(), 4096)) throw std::runtime_error(path + ": no memory");
    return count(parser.parse(text).value());
}

std::size_t onDemandEveryValue(const std::string& path) {
    const simdjson::padded_string text = load(path);
    od::parser parser(text.size());
    if (parser.allocate(text.size(), 4096)) throw std::runtime_error(path + ": no memory");
    od::document document = parser.iterate(text).value();
    // The root is a document, not a value, so read() cannot take it; it is counted here and must
    // be an object.
    std::size_t n = 1, sink = 0;
    for (auto field : document.get_object()) {
        sink += field.unescaped_key().value().size();
        n += read(field.value().value(), sink);
    }
    // The low bit ties the result to every scalar read, so the result can be one above the count:
    // 10 values with a sink of 7 give 11.
    return n + (sink & 1);
}

}  // namespace kxbench
