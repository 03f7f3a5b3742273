#pragma once

// Reads a whole JSON document for the loaders that work on the tree.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "EntryIndex_p.hpp"
#include "JsonInput_p.hpp"
#include "JsonReader_p.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/JsonDocument.hpp"

namespace kxhost::detail {

/// Deeper nesting than this is refused before the tree grows; the formats read
/// as a tree (configurations, catalogs, baselines) nest a few levels.
constexpr std::size_t kMaxDepth = kMaxJsonDepth;

/// The document as the tree readers hold it: objects keep their members in file order.
using JsonTree = nlohmann::ordered_json;

/// A value of such a tree and its place, failing as a HostError of its source.
using TreeCursor = kxframework::JsonCursor<const JsonTree, SourceFailure>;

/// Builds the tree through the parser's SAX interface and keeps the first
/// error. Besides syntax errors the parser reports numbers out of range this
/// way, with their position; json::parse would throw those without one.
class DocumentBuilder {
public:
    using Json = JsonTree;

    DocumentBuilder(Json& document, const JsonInput& input) : document_(document), input_(input) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(Json::binary(std::move(value))); }
    bool start_object(std::size_t) {
        if (!open(Json::object())) return false;
        names_.emplace_back().bind(members());
        return true;
    }
    bool key(Json::string_t& name) {
        // An ordered object is a list of members, which its own look-up would search in turn.
        Members& members = this->members();
        const std::size_t at = names_.back().find(name);
        if (at != names_.back().npos) {
            member_ = &members[at].second;  // a repeated key: the last value wins
            return true;
        }
        if (members.size() == members.capacity()) grow(members);
        members.emplace_back(std::move(name), nullptr);
        names_.back().appended();
        member_ = &members.back().second;
        return true;
    }
    bool end_object() {
        names_.pop_back();
        return close();
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
        byte_ = input_.textByte(position);
        what_ = error.what();
        return false;
    }

    std::size_t byte_ = 0;
    std::string what_;

private:
    using Members = Json::object_t::Container;

    /// Makes room for more members. A member is a pair with a const name, whose
    /// move may throw, so a vector growing on its own copies every member, its
    /// value's whole subtree included; here the values move and only the names
    /// are copied. The members before the new one are complete, so nothing
    /// points into them.
    static void grow(Members& members) {
        Members larger;
        larger.reserve(std::max<std::size_t>(4, 2 * members.capacity()));
        for (auto& member : members) larger.emplace_back(member.first, std::move(member.second));
        members.swap(larger);
    }

    /// The members of the innermost object being filled.
    Members& members() { return *open_.back()->get_ptr<Json::object_t*>(); }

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
    std::deque<EntryIndex<Members>> names_;  // the member names of each object being filled
};

/// The document through simdjson's on-demand parser, when it reads the text
/// and the tree is the one the reference reader below would build; nothing
/// otherwise (a document it refuses, nesting beyond kMaxDepth, a text too
/// large to index at its cost of several bytes per input byte), and the
/// reference reader then reads the text and words any error.
std::optional<JsonTree> parseJsonDocumentFast(std::string_view text);

/// The document read by nlohmann's parser with the memory it needs bounded;
/// bad JSON is a HostError "<source>: JSON parse error at …".
inline JsonTree parseJsonDocumentReference(std::string_view text, const JsonSource& source) {
    JsonTree document;
    JsonInput input(text);
    DocumentBuilder builder(document, input);
    if (!JsonTree::sax_parse(input.begin(), input.end(), &builder))
        throw HostError(source.parseErrorMessage(text, builder.byte_, builder.what_), source.messageId());
    return document;
}

/// The document; bad JSON is a HostError "<source>: JSON parse error at …".
inline JsonTree parseJsonDocument(std::string_view text, const JsonSource& source) {
    if (std::optional<JsonTree> document = parseJsonDocumentFast(text)) return std::move(*document);
    return parseJsonDocumentReference(text, source);
}

}  // namespace kxhost::detail
