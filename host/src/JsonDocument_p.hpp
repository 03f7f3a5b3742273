#pragma once

// Reads a whole JSON document for the loaders that work on the tree.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "JsonReader_p.hpp"
#include "kxhost/HostError.hpp"

namespace kxhost::detail {

/// Builds the tree and keeps the position of the first error. Besides syntax
/// errors the parser reports numbers out of range this way; json::parse would
/// throw those as out_of_range without a position.
template <class Json>
class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit DocumentBuilder(Json& document) : nlohmann::detail::json_sax_dom_parser<Json>(document, false) {}

    template <class Exception>
    bool parse_error(std::size_t position, const std::string&, const Exception& error) {
        position_ = position;
        what_ = error.what();
        return false;
    }

    std::size_t position_ = 0;
    std::string what_;
};

/// The document; bad JSON is a HostError "<source>: JSON parse error at …".
template <class Json>
Json parseJsonDocument(std::string_view text, const std::string& source, const std::string& messageId) {
    Json document;
    DocumentBuilder<Json> builder(document);
    if (!Json::sax_parse(text, &builder))
        throw HostError(jsonParseErrorMessage(source, builder.position_, builder.what_), messageId);
    return document;
}

}  // namespace kxhost::detail
