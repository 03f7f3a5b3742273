/*
 * Reads a request body into a JSON tree while bounding the memory and depth that tree may take.
 * RequestReader::read hands the parser a BoundedBuilder, whose events charge a budget before they
 * place a value. Passing a bound drops the tree but not the parse, so the id and method are still
 * found for an error reply and bad syntax is still noticed. The other functions read single
 * parameters and report their problems as RpcError.
 */
#include "RequestReader.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vkcheck::serve {

namespace {

/// Builds the tree event by event; once a bound is passed it drops what it
/// built and only reads on, for the syntax and the top-level id and method.
class BoundedBuilder {
public:
    BoundedBuilder(Json& document, std::size_t budget) : document_(document), budget_(budget) {}

    // Events answer true even after a refusal, which keeps the parser going; only parse_error
    // answers false and stops it.
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return scalar(value); }
    bool string(Json::string_t& value) {
        charge(kHeap + textBytes(value.size()));
        // Depth 1 is inside the root container. If that is an array, key_ stays empty and nothing
        // matches.
        if (depth_ == 1 && key_ == "method") method_ = value;
        return scalar(std::move(value));
    }
    bool binary(Json::binary_t&) { return true; }  // JSON text has none
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name) {
        // Noted before any charge and even after a refusal, so an id that follows an oversized
        // member is still recognised.
        if (depth_ == 1) key_ = name;
        // Charged before open_ is used, because a refusal empties open_.
        charge(textBytes(name.size()));
        if (!refused()) member_ = &memberOf(open_.back(), name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const Json::exception&) {
        syntaxError_ = position;
        return false;
    }

    std::size_t syntaxError_ = 0;  // the byte the parser stopped at, when it did
    std::string refusal_;
    Json id_;
    std::string method_;

private:
    // What a value costs at most: its place in its parent (a list or object
    // grows by doubling) and the heap block of a container or text.
    static constexpr std::size_t kHeap = 32;
    static constexpr std::size_t kElement = 2 * sizeof(Json);
    static constexpr std::size_t kMember = 2 * sizeof(std::pair<const std::string, Json>);
    // Texts under 16 characters count as held inside the string object: 15 cost nothing extra, 20
    // cost 20 + 1 + 16 = 37.
    static constexpr std::size_t textBytes(std::size_t length) { return length < 16 ? 0 : length + 1 + 16; }

    /// An object or list being filled. An object's own lookup is linear, so
    /// one with many members gets an index: else reading it takes time
    /// quadratic in its length.
    struct Open {
        // Points into the parent's storage. It stays valid because values go to the innermost open
        // container, so the parent does not grow meanwhile.
        Json* node;
        std::unordered_map<std::string, std::size_t> index;
    };
    static constexpr std::size_t kIndexFrom = 16;
    static constexpr std::size_t kIndexEntry = 64;

    /// The member named `name`, added when new; a repeated key: the last value wins.
    Json& memberOf(Open& open, Json::string_t& name) {
        auto& object = open.node->get_ref<Json::object_t&>();
        // Up to 16 members are added by plain lookup; the 17th key finds 16 there and switches to
        // the index.
        if (open.index.empty() && object.size() < kIndexFrom) return object[name];
        auto& members = static_cast<Json::object_t::Container&>(object);  // by position, and added unsought
        if (open.index.empty()) {
            // Positions rather than pointers, since the list may move as it grows, while members
            // are only appended and keep their places.
            for (std::size_t i = 0; i < members.size(); ++i) open.index.emplace(members[i].first, i);
            charge(members.size() * kIndexEntry);
        }
        const auto [at, added] = open.index.try_emplace(name, members.size());
        if (!added) return members[at->second].second;
        charge(kIndexEntry + textBytes(name.size()));
        members.emplace_back(std::move(name), Json());
        return members.back().second;
    }

    bool refused() const { return !refusal_.empty(); }
    void refuse(std::string why) {
        refusal_ = std::move(why);
        // Cleared first, as its entries point into the tree released next. From here on the
        // non-empty refusal_ tells the other events to build nothing.
        open_.clear();
        releaseTree(document_);
        document_ = Json();  // what is left is an empty container: it goes without allocating
    }
    void charge(std::size_t bytes) {
        if (refused()) return;
        // Only ever grows: a value replaced by a repeated key stays counted.
        spent_ += bytes;
        if (spent_ > budget_)
            refuse("the request would take more than " + std::to_string(budget_) + " bytes as a tree (" +
                   std::to_string(RequestReader::kTreeBytesPerBodyByte) + " per byte of its body)");
    }

    // Puts a value where it belongs: at the root, at the end of the open list, or in the member
    // that the preceding key event left in member_.
    template <class Value>
    Json* place(Value&& value) {
        if (open_.empty()) {
            document_ = Json(std::forward<Value>(value));
            return &document_;
        }
        Json& parent = *open_.back().node;
        if (parent.is_array()) {
            parent.push_back(Json(std::forward<Value>(value)));
            return &parent.back();
        }
        *member_ = Json(std::forward<Value>(value));
        return member_;
    }
    void chargePlace() { charge(open_.empty() ? sizeof(Json) : open_.back().node->is_array() ? kElement : kMember); }

    template <class Value>
    bool scalar(Value&& value) {
        if (depth_ == 1 && key_ == "id") {
            // Copied before the value is moved into the tree. An id of 1.5, true or null is passed
            // over and leaves id_ as it was.
            Json id(value);
            if (id.is_string() || id.is_number_integer()) id_ = std::move(id);
        }
        chargePlace();
        if (!refused()) place(std::forward<Value>(value));
        return true;
    }
    bool open(Json container) {
        ++depth_;
        if (depth_ == 2) key_.clear();  // a member of the root that is a container is no id
        chargePlace();
        charge(kHeap);
        // Exactly kMaxDepth levels are still accepted.
        if (!refused() && depth_ > RequestReader::kMaxDepth)
            refuse("the request nests deeper than " + std::to_string(RequestReader::kMaxDepth) + " levels");
        if (!refused()) open_.push_back({place(std::move(container)), {}});
        return true;
    }
    bool close() {
        // Counted even after a refusal, when open_ is empty: in {"params": [...], "id": 7} the 7
        // is then still seen at depth 1.
        --depth_;
        if (!refused()) open_.pop_back();
        return true;
    }

    Json& document_;
    std::size_t budget_;
    std::size_t spent_ = 0;
    std::size_t depth_ = 0;
    std::string key_;  // the last key of the root object
    std::vector<Open> open_;
    Json* member_ = nullptr;
};

}  // namespace

// Empties containers from the innermost outwards, so each value is destroyed with nothing left
// inside it. It recurses once per level, which kMaxDepth bounds for trees built here.
void releaseTree(Json& tree) noexcept {
    if (tree.is_array()) {
        auto& elements = tree.get_ref<Json::array_t&>();
        for (; !elements.empty(); elements.pop_back()) releaseTree(elements.back());
    } else if (tree.is_object()) {
        auto& members = tree.get_ref<Json::object_t&>();
        for (; !members.empty(); members.pop_back()) releaseTree(members.back().second);
    }
}

void ParamsFailure::fail(const std::string& path, std::string_view problem, int code) const {
    std::string message = placedProblem(list_, index_, path, problem);
    if (op_) message += " (op \"" + *op_ + "\")";
    throw RpcError(code, message);
}

// Absent, null and "" all come back as empty text, which CheckStartup takes as not given.
std::string optionalText(const Params& params, std::string_view name) {
    const auto value = params.find(name);
    if (!value || value->isNull()) return {};
    return value->text();
}

std::int32_t int32(const Params& value) {
    const Json& number = value.expect(kxframework::JsonKind::integer, "a 32-bit integer").json();
    // Tested in the form the number is stored in: 18446744073709551615 read as signed would turn
    // into -1 and seem to fit.
    const bool fits = number.is_number_unsigned()
                          ? number.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                          : number.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                number.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits) value.fail(number.dump() + " is outside the 32-bit integer range");
    return static_cast<std::int32_t>(number.get<std::int64_t>());
}

ReadRequest RequestReader::read(std::string_view body) {
    ReadRequest result;
    // The floor gives short bodies room that a budget by length alone would deny them.
    const std::size_t budget = std::max(kMinTreeBytes, kTreeBytesPerBodyByte * body.size());
    BoundedBuilder builder(result.message, budget);
    bool parsed = false;
    bool outOfMemory = false;
    try {
        parsed = Json::sax_parse(body.begin(), body.end(), &builder);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    // Taken before the outcome is judged, so a failed read still returns whatever id and method
    // came before the failure.
    result.id = std::move(builder.id_);
    result.method = std::move(builder.method_);
    // A half-built tree is not handed out.
    if (!parsed || outOfMemory) {
        releaseTree(result.message);
        result.message = Json();
    }
    // Tested first: running out of memory leaves `parsed` false as well and would otherwise be
    // reported as bad JSON.
    if (outOfMemory) {
        result.code = rpc::kInternalError;
        result.error = "out of memory while the request was read";
    } else if (!parsed) {
        result.code = rpc::kParseError;
        result.error = "the message is not JSON (byte " + std::to_string(builder.syntaxError_) + ")";
    } else if (!builder.refusal_.empty()) {
        // Reached only when the whole body was valid JSON; refuse has already emptied the message.
        result.code = rpc::kInvalidRequest;
        result.error = std::move(builder.refusal_);
    }
    return result;
}

}  // namespace vkcheck::serve
