#pragma once

// The text as nlohmann's parser reads it, with the memory it needs bounded.
//
// Its lexer keeps every byte it has read since the last string or number for
// its error message (white space and brackets included), and its error path
// escapes that text one snprintf per control character: a file of white space
// costs many times its size. Here a run of white space outside strings is
// handed on whole only while the bytes of white space since the last string or
// number stay within a budget; past it the run reaches the parser as one blank.
// That keeps the meaning (white space only separates tokens) and the wording
// of every error of an ordinary document, and the positions are mapped back to
// the bytes of the text.

#include <cstddef>
#include <iterator>
#include <string_view>

namespace kxhost::detail {

class JsonInput {
public:
    /// White space since the last string or number that reaches the parser as it is.
    static constexpr std::size_t kVerbatimSpace = 1024;

    explicit JsonInput(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    /// The bytes of the string token read last, from its opening quote to one
    /// past its closing one; the parser hands a string on as soon as it has
    /// read its closing quote.
    std::size_t stringBegin() const noexcept { return stringBegin_; }
    std::size_t stringEnd() const noexcept { return stringEnd_; }

    /// nlohmann's parser reads the text through this iterator (one pass, forwards).
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = char;

        Iterator() = default;
        explicit Iterator(JsonInput* input) : input_(input) {}
        char operator*() const { return input_->current(); }
        Iterator& operator++() {
            input_->advance();
            return *this;
        }
        bool operator==(const Iterator& other) const { return atEnd() == other.atEnd(); }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        bool atEnd() const { return !input_ || input_->p_ == input_->end_; }
        JsonInput* input_ = nullptr;
    };

    Iterator begin() { return Iterator(this); }
    static Iterator end() { return Iterator(); }

    /// The parser's position (the bytes it has read, the end of the input
    /// counting as one) as a byte of the text, 1-based: the end of the input
    /// is the byte after the last one. The parser stops at most one byte
    /// behind what it has read.
    std::size_t textByte(std::size_t parserPosition) const {
        std::size_t skipped = skipped_;
        if (parserPosition <= delivered_) skipped = parserPosition == delivered_ ? skipLast_ : skipPrevious_;
        return parserPosition + skipped;
    }
    /// The byte of the text that the parser read last, 1-based.
    std::size_t lastByte() const { return delivered_ + skipLast_; }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

    bool collapses() const { return !inString_ && space_ > kVerbatimSpace && isSpace(*p_); }

    char current() const { return collapses() ? ' ' : *p_; }

    void advance() {
        skipPrevious_ = skipLast_;
        skipLast_ = skipped_;
        ++delivered_;
        const char c = *p_;
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') {
                inString_ = false;
                stringEnd_ = static_cast<std::size_t>(p_ - begin_) + 1;
            }
            ++p_;
            return;
        }
        if (collapses()) {
            const char* run = p_;
            while (p_ != end_ && isSpace(*p_)) ++p_;
            skipped_ += static_cast<std::size_t>(p_ - run) - 1;
            return;
        }
        if (isSpace(c)) ++space_;
        else if (c == '"' || c == '-' || (c >= '0' && c <= '9')) space_ = 0;  // the parser's token text starts anew
        if (c == '"') {
            inString_ = true;
            stringBegin_ = static_cast<std::size_t>(p_ - begin_);
        }
        ++p_;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t stringBegin_ = 0, stringEnd_ = 0;
    bool inString_ = false, escaped_ = false;
    std::size_t space_ = 0;                      // white space since the last string or number
    std::size_t delivered_ = 0;                  // bytes handed to the parser
    std::size_t skipped_ = 0;                    // bytes of the text left out so far
    std::size_t skipLast_ = 0, skipPrevious_ = 0;  // left out before the last two bytes handed on
};

}  // namespace kxhost::detail
