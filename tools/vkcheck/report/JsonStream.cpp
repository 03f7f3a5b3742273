/*
 * Produces JSON text piece by piece in a buffer, working out commas, line breaks and indentation
 * from a stack of open levels. Keys and values first go through beforeValue(), which places the
 * separator; whole Json values go through nlohmann's serializer, which writes into the same
 * buffer. When the buffer reaches a threshold, or on flush() and destruction, its bytes are
 * filtered and passed to the output stream or the target string. Callers must pair begin and end
 * calls and follow each key with one value, as the level stack relies on it.
 */
#include "JsonStream.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "Escape.hpp"

namespace vkcheck {

namespace {

/// Bytes a filter may change: DEL and the lead bytes of the C1 and the
/// bidirectional controls (see unsafeCharacterAt); with a script filter also
/// '<', '>' and '&'. All of them stand only inside strings, so a filter over
/// any run of whole tokens is the filter over the document.
constexpr unsigned char kTerminal = 1, kScript = 2;

// An entry holds at most one of the two bits, so flush() can compare a masked entry with ==. A
// marked lead byte is just a candidate: the euro sign (E2 82 AC) shares its lead with U+202E (E2
// 80 AE) but is no control.
constexpr std::array<unsigned char, 256> filterTable() {
    std::array<unsigned char, 256> table{};
    table[0x7F] = kTerminal;
    table[0xC2] = kTerminal;  // U+0080 to U+009F
    table[0xD8] = kTerminal;  // U+061C
    table[0xE2] = kTerminal;  // U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069
    table['<'] = kScript;
    table['>'] = kScript;
    table['&'] = kScript;
    return table;
}
constexpr auto kFilter = filterTable();

/// The end of the string that opens at `at` (one past its closing quote) when
/// it is exactly as the serializer writes strings (escapes only where it
/// makes them, in its form; no raw control character; UTF-8), else npos.
std::size_t canonicalStringEnd(std::string_view text, std::size_t at) {
    // `text[at]` is taken to be the opening quote and is not checked.
    std::size_t i = at + 1;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"') return i + 1;
        if (c == '\\') {
            if (i + 1 >= text.size()) return std::string_view::npos;
            switch (text[i + 1]) {
                case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
                    i += 2;
                    continue;
                case 'u': {
                    // \u00XX for the controls without a short escape, lower-case hex.
                    if (i + 5 >= text.size() || text[i + 2] != '0' || text[i + 3] != '0') return std::string_view::npos;
                    const char high = text[i + 4], low = text[i + 5];
                    const bool lowHex = (low >= '0' && low <= '9') || (low >= 'a' && low <= 'f');
                    if ((high != '0' && high != '1') || !lowHex) return std::string_view::npos;
                    const unsigned value = unsigned(high - '0') * 16 + unsigned(low <= '9' ? low - '0' : low - 'a' + 10);
                    if (value == 0x08 || value == 0x09 || value == 0x0A || value == 0x0C || value == 0x0D)
                        return std::string_view::npos;
                    i += 6;
                    continue;
                }
                default:
                    return std::string_view::npos;
            }
        }
        if (c < 0x20) return std::string_view::npos;
        // A raw DEL passes too, since the serializer leaves it raw; flush() escapes it later.
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) return std::string_view::npos;
        i += length;
    }
    return std::string_view::npos;
}

// True when the text needs nothing but quotes around it, which lets writeString() skip building a
// Json. DEL and non-ASCII bytes give false and go to the serializer.
bool plainAscii(std::string_view text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') return false;
    }
    return true;
}

}  // namespace

// The serializer writes into `buffer_`, which therefore has to be declared before `serializer_`.
// With `replace`, bytes that are no UTF-8 become U+FFFD instead of raising an exception.
JsonStream::JsonStream(std::ostream& out, bool pretty, bool scriptSafe)
    : out_(&out),
      target_(nullptr),
      pretty_(pretty),
      scriptSafe_(scriptSafe),
      serializer_(nlohmann::detail::output_adapter<char>(buffer_), ' ', Json::error_handler_t::replace) {
    // Room for 81920 bytes: the threshold of 65536 is tested after a token is appended, so the
    // buffer can run past it.
    buffer_.reserve(kFlushAt + kFlushAt / 4);
}

JsonStream::JsonStream(std::string& target, std::size_t depth, bool first, bool pretty, bool scriptSafe)
    : out_(nullptr),
      target_(&target),
      pretty_(pretty),
      scriptSafe_(scriptSafe),
      levels_(depth, Level{false, false}),
      serializer_(nlohmann::detail::output_adapter<char>(buffer_), ' ', Json::error_handler_t::replace) {
    // The innermost level decides about the comma: at depth 4 with `first` false, an indented
    // stream starts with a comma, a line break and 8 spaces.
    if (!levels_.empty()) levels_.back().empty = first;
    buffer_.reserve(kFlushAt + kFlushAt / 4);
}

// Writes the remaining bytes, so the output stream or target string must outlive this object.
JsonStream::~JsonStream() { flush(); }

void JsonStream::put(std::string_view bytes) {
    if (target_)
        target_->append(bytes);
    else
        out_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The elements bring their own commas and indentation, so beforeValue() is not called. Earlier
// bytes are flushed first to keep the order, and the level is marked non-empty so that its closing
// bracket gets its own line.
void JsonStream::splice(std::string_view elements) {
    if (elements.empty()) return;
    flush();
    put(elements);  // filtered when it was flushed into its target
    levels_.back().empty = false;
}

void JsonStream::flush() {
    if (buffer_.empty()) return;
    // Without `scriptSafe_`, the script characters are masked out and pass unchanged.
    const unsigned char mask = kTerminal | (scriptSafe_ ? kScript : 0);
    std::size_t first = 0;
    while (first < buffer_.size() && !(kFilter[static_cast<unsigned char>(buffer_[first])] & mask)) ++first;
    // Nothing to change, the usual case for plain text: the buffer goes out without a copy.
    if (first == buffer_.size()) {
        put(buffer_);
        buffer_.clear();
        return;
    }
    filtered_.assign(buffer_, 0, first);
    for (std::size_t i = first; i < buffer_.size();) {
        const auto c = static_cast<unsigned char>(buffer_[i]);
        const unsigned char kind = kFilter[c] & mask;
        const UnsafeCharacter unsafe = kind == kTerminal ? unsafeCharacterAt(buffer_, i) : UnsafeCharacter{};
        if (kind == kScript) {
            appendUnicodeEscape(filtered_, c, /*lowerCase=*/true);
            ++i;
        } else if (unsafe.length && unsafe.utf8) {
            appendUnicodeEscape(filtered_, unsafe.code, /*lowerCase=*/true);
            i += unsafe.length;
        } else {
            // Reached also by a marked lead byte that starts no control; its continuation bytes
            // are unmarked and follow one at a time.
            filtered_ += static_cast<char>(c);
            ++i;
        }
    }
    put(filtered_);
    buffer_.clear();
}

void JsonStream::newline(std::size_t depth) {
    buffer_ += '\n';
    buffer_.append(depth * 2, ' ');
}

// After a key the separator is already written, so only the flag is reset. Otherwise an element or
// a key gets a comma unless it is the first in its level. At the top level nothing is added.
void JsonStream::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) buffer_ += ',';
    level.empty = false;
    if (pretty_) newline(levels_.size());
}

void JsonStream::beginObject() {
    beforeValue();
    buffer_ += '{';
    levels_.push_back({true, true});
}

void JsonStream::beginArray() {
    beforeValue();
    buffer_ += '[';
    levels_.push_back({false, true});
}

// `empty` is read before the pop, and the line break uses the depth after it, so the brace lines
// up with the line that opened the object. An empty object stays {}.
void JsonStream::endObject() {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && pretty_) newline(levels_.size());
    buffer_ += '}';
    maybeFlush();
}

void JsonStream::endArray() {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty && pretty_) newline(levels_.size());
    buffer_ += ']';
    maybeFlush();
}

void JsonStream::key(std::string_view name) {
    beforeValue();
    writeString(name);
    buffer_ += pretty_ ? ": " : ":";
    afterKey_ = true;
}

void JsonStream::writeString(std::string_view text) {
    if (plainAscii(text)) {
        buffer_ += '"';
        buffer_.append(text);
        buffer_ += '"';
    } else {
        serialize(Json(std::string(text)));
    }
}

// The current indent is passed on so that nested lines continue at this depth: with 2 levels open,
// members of `json` are indented by 6 spaces.
void JsonStream::serialize(const Json& json) {
    serializer_.dump(json, pretty_, false, 2, static_cast<unsigned>(levels_.size() * 2));
}

void JsonStream::value(std::string_view text) {
    beforeValue();
    writeString(text);
    maybeFlush();
}

void JsonStream::value(std::nullptr_t) {
    beforeValue();
    buffer_ += "null";
}

void JsonStream::value(bool flag) {
    beforeValue();
    buffer_ += flag ? "true" : "false";
}

void JsonStream::value(std::int64_t number) {
    beforeValue();
    // The longest 64-bit values take 20 characters, sign included, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buffer_.append(digits, end);
}

void JsonStream::value(std::uint64_t number) {
    beforeValue();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    buffer_.append(digits, end);
}

// Left to nlohmann so that the digits match dump(); NaN and infinities come out as null.
void JsonStream::value(double number) {
    beforeValue();
    serialize(Json(number));
}

void JsonStream::value(const Json& json) {
    beforeValue();
    serialize(json);
    maybeFlush();
}

void JsonStream::raw(std::string_view json) {
    beforeValue();
    buffer_.append(json);
    maybeFlush();
}

void JsonStream::embed(std::string_view json) {
    beforeValue();
    // A failed attempt restores the buffer to where it stood after beforeValue(), so the separator
    // is there once for the fallback.
    if (!spliceCompact(json)) {
        const Json parsed = Json::parse(json.begin(), json.end(), nullptr, /*allow_exceptions=*/false);
        // A check that answers with something other than JSON still has its say.
        serialize(parsed.is_discarded() ? Json(std::string(json)) : parsed);
    }
    maybeFlush();
}

// Copies the text token by token while checking it, and returns false with the buffer restored as
// soon as something differs from the compact form. With one level open and indentation on,
// {"a":[true]} puts "a" at 4 spaces, true at 6, ] at 4 and } at 2.
bool JsonStream::spliceCompact(std::string_view text) {
    // Values made only of what the runtime's serializer writes: objects,
    // arrays, strings and literals, no white space, no number (a number's
    // text need not survive a round trip), no repeated member name (the
    // parser would keep the last value at the first place).
    enum class Expect { Value, ValueOrEnd, KeyOrEnd, Key, Colon, CommaOrEnd };
    struct Open {
        bool object;
        bool empty;
        std::vector<std::string_view> keys;
    };
    std::vector<Open> open;
    const std::size_t mark = buffer_.size();
    // Nesting inside the text is tracked in `open`, not in `levels_`, so a failure leaves the
    // stream's own levels untouched.
    const std::size_t base = levels_.size();
    auto fail = [&] {
        buffer_.resize(mark);
        return false;
    };
    auto member = [&] {
        Open& top = open.back();
        if (!top.empty) buffer_ += ',';
        top.empty = false;
        if (pretty_) newline(base + open.size());
    };
    auto close = [&](char bracket) {
        const bool empty = open.back().empty;
        open.pop_back();
        if (!empty && pretty_) newline(base + open.size());
        buffer_ += bracket;
    };
    Expect expect = Expect::Value;
    bool done = false;
    std::size_t i = 0;
    while (i < text.size()) {
        // Anything after the finished value fails, even white space. This also keeps the
        // CommaOrEnd case from calling back() on an empty `open`.
        if (done) return fail();
        const char c = text[i];
        switch (expect) {
            case Expect::KeyOrEnd:
            case Expect::Key:
                if (c == '}' && expect == Expect::KeyOrEnd) {
                    close('}');
                    ++i;
                    expect = Expect::CommaOrEnd;
                    break;
                }
                if (c != '"') return fail();
                {
                    const std::size_t end = canonicalStringEnd(text, i);
                    if (end == std::string_view::npos) return fail();
                    const std::string_view name = text.substr(i, end - i);
                    auto& keys = open.back().keys;
                    // Names are compared as spelled, quotes included; that is enough because the
                    // canonical form allows one spelling per name.
                    for (const auto& seen : keys)
                        if (seen == name) return fail();
                    keys.push_back(name);
                    member();
                    buffer_.append(name);
                    i = end;
                }
                expect = Expect::Colon;
                break;
            case Expect::Colon:
                if (c != ':') return fail();
                buffer_ += pretty_ ? ": " : ":";
                ++i;
                expect = Expect::Value;
                break;
            case Expect::CommaOrEnd:
                if (c == ',') {
                    ++i;
                    expect = open.back().object ? Expect::Key : Expect::Value;
                    // An array element gets its separator here, while an object member gets it
                    // once its name has been checked. Key and Value do not accept a closing
                    // bracket, so a trailing comma fails.
                    if (!open.back().object) member();
                } else if (c == (open.back().object ? '}' : ']')) {
                    close(c);
                    ++i;
                } else {
                    return fail();
                }
                break;
            case Expect::Value:
            case Expect::ValueOrEnd:
                if (c == ']' && expect == Expect::ValueOrEnd) {
                    close(']');
                    ++i;
                    expect = Expect::CommaOrEnd;
                    break;
                }
                // The first element's line break waits until the array is known not to be empty,
                // so [] stays on one line.
                if (expect == Expect::ValueOrEnd) member();
                if (c == '{' || c == '[') {
                    buffer_ += c;
                    open.push_back(Open{c == '{', true, {}});
                    ++i;
                    expect = c == '{' ? Expect::KeyOrEnd : Expect::ValueOrEnd;
                    continue;
                }
                if (c == '"') {
                    const std::size_t end = canonicalStringEnd(text, i);
                    if (end == std::string_view::npos) return fail();
                    buffer_.append(text.substr(i, end - i));
                    i = end;
                } else {
                    bool matched = false;
                    // A number matches none of these, so it fails here and embed() parses the text
                    // instead.
                    for (const std::string_view literal : {"true", "false", "null"})
                        if (text.substr(i, literal.size()) == literal) {
                            buffer_.append(literal);
                            i += literal.size();
                            matched = true;
                            break;
                        }
                    if (!matched) return fail();
                }
                expect = Expect::CommaOrEnd;
                break;
        }
        if (expect == Expect::CommaOrEnd && open.empty()) done = true;
    }
    // Text that ends early, such as {"a": with no value, is undone as well.
    return done ? true : fail();
}

}  // namespace vkcheck
