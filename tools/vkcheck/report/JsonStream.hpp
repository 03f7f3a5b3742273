#pragma once

// A JSON document written as it is made: the bytes that nlohmann's dump
// would give for the whole document (indent 2, or compact), with texts that
// are no UTF-8 replaced and DEL, the C1 and the bidirectional controls
// written as \u escapes (see terminalSafeJson), without the document ever
// being held whole.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vkcheck {

class JsonStream {
public:
    using Json = nlohmann::ordered_json;

    /// `pretty`: indent 2 (dump(2)), else compact (dump(-1)). `scriptSafe`:
    /// '<', '>' and '&' written as \u escapes too, so that inside
    /// <script type="application/json"> nothing closes the element or opens a
    /// comment (JSON allows these escapes anywhere in a string, and the
    /// characters stand nowhere else in JSON).
    explicit JsonStream(std::ostream& out, bool pretty = true, bool scriptSafe = false);
    /// A stream that appends to `target` elements of an array or object
    /// standing `depth` levels deep, as a stream at that depth would write
    /// them (`first`: none stands before them), so that they can be made
    /// apart, on another thread, and put in with splice(). flush() before
    /// the target is read.
    JsonStream(std::string& target, std::size_t depth, bool first, bool pretty = true, bool scriptSafe = false);
    JsonStream(const JsonStream&) = delete;
    JsonStream& operator=(const JsonStream&) = delete;
    ~JsonStream();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    /// The next member's name; its value follows.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(const std::string& text) { value(std::string_view(text)); }
    void value(std::nullptr_t);
    void value(bool flag);
    void value(std::int64_t number);
    void value(std::uint64_t number);
    void value(std::int32_t number) { value(static_cast<std::int64_t>(number)); }
    void value(double number);
    /// A whole value, through nlohmann's serializer at the current depth.
    void value(const Json& json);

    /// The value of a JSON text written by nlohmann's compact dump (as the
    /// runtime serialises diagnostics), re-indented without being parsed.
    /// Any other text is parsed and written as its value; a text that is no
    /// JSON is written as a string.
    void embed(std::string_view json);

    /// A value this class wrote before in compact form, copied as is; only
    /// for a compact stream (an indented one would need it re-indented).
    void raw(std::string_view json);

    /// Writes what is buffered to the stream.
    void flush();

    /// Levels of arrays and objects open.
    std::size_t depth() const { return levels_.size(); }
    /// Elements a stream made with the target constructor at this stream's
    /// depth wrote, with `first` true exactly when this array or object has
    /// no element yet; copied as they are.
    void splice(std::string_view elements);

private:
    void put(std::string_view bytes);
    void beforeValue();
    void newline(std::size_t depth);
    void serialize(const Json& json);
    void writeString(std::string_view text);
    bool spliceCompact(std::string_view json);
    void maybeFlush() {
        if (buffer_.size() >= kFlushAt) flush();
    }

    static constexpr std::size_t kFlushAt = 1 << 16;

    struct Level {
        bool object;
        bool empty;
    };

    std::ostream* out_;     // null: written to target_
    std::string* target_;
    bool pretty_;
    bool scriptSafe_;
    bool afterKey_ = false;
    std::vector<Level> levels_;
    std::string buffer_;  // ends at a token's end whenever a call returns
    std::string filtered_;
    nlohmann::detail::serializer<Json> serializer_;
};

}  // namespace vkcheck
