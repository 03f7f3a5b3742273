/*
 * Converts text between UTF-8 and UTF-16 and tests whether a path given in UTF-16 exists. ASCII
 * text is copied unit by unit in the two lenient conversions, and other text goes through
 * Boost.Locale, which leaves out what is invalid. The strict form of cvt_ustring_string throws
 * instead, and the path test builds on the lenient conversion. The functions share no state.
 */
#include "text/Text.hpp"

#include <filesystem>
#include <type_traits>

#include <boost/locale/encoding_errors.hpp>
#include <boost/locale/encoding_utf.hpp>

#include "kxhost/HostError.hpp"

namespace {

// Identifiers, keys and most names are ASCII: they convert unit by unit,
// which the walk does for every block and check.
template <class Char>
bool isAscii(const std::basic_string<Char>& text) {
    for (const Char c : text) {
        // Without the cast, a signed char such as 0xC3 would compare as -61 and pass for ASCII.
        if (static_cast<std::make_unsigned_t<Char>>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

namespace fl::i18n {

std::u16string to_ustring(const std::string& text) {
    if (isAscii(text)) return std::u16string(text.begin(), text.end());
    return boost::locale::conv::utf_to_utf<char16_t>(text.data(), text.data() + text.size(),
                                                     boost::locale::conv::skip);
}

// Valid surrogate pairs are kept and lone surrogates dropped: D83D 0041 gives "A", while D83D DE00
// gives one four-byte character.
std::string to_string(const std::u16string& text) {
    if (isAscii(text)) return std::string(text.begin(), text.end());
    // Boost's skip mode would also drop the unit after a lone high surrogate:
    // take the lone surrogates out first, so only they are lost.
    bool lone = false;
    for (std::size_t i = 0; i < text.size() && !lone; ++i) {
        const char16_t c = text[i];
        // The size test comes before text[i + 1] is read, so a high surrogate at the very end
        // counts as lone. The extra step skips the low half, which would otherwise be taken for a
        // lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
        else if (c >= 0xD800 && c <= 0xDFFF) lone = true;
    }
    // Well-formed text is converted straight from the input, without the copy made below.
    if (!lone)
        return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(),
                                                     boost::locale::conv::skip);
    std::u16string clean;
    clean.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            clean.push_back(c);
            // Takes the low half together with its high half, so the next round does not meet it
            // alone and drop it.
            clean.push_back(text[++i]);
        } else if (c < 0xD800 || c > 0xDFFF) {
            clean.push_back(c);
        }
    }
    return boost::locale::conv::utf_to_utf<char>(clean.data(), clean.data() + clean.size(),
                                                 boost::locale::conv::skip);
}

}  // namespace fl::i18n

namespace scl::string {

// The strict form must not go through to_string, which would silently drop the lone surrogates it
// has to report.
std::string cvt_ustring_string(const std::u16string& text, bool strict) {
    if (!strict) return fl::i18n::to_string(text);
    try {
        return boost::locale::conv::utf_to_utf<char>(text.data(), text.data() + text.size(),
                                                     boost::locale::conv::stop);
    } catch (const boost::locale::conv::conversion_error&) {
        throw kxhost::HostError("text holds a lone UTF-16 surrogate and cannot be converted",
                                "kxhost:text:invalidText");
    }
}

}  // namespace scl::string

namespace fl::filesystem {

// Empty text, including text that held nothing but lone surrogates, counts as not existing.
bool exists(const std::u16string& path) {
    std::string narrow = fl::i18n::to_string(path);
    if (narrow.empty()) return false;
    for (char& c : narrow) {
        // Replacing byte by byte cannot damage other characters, since every byte of a multi-byte
        // UTF-8 sequence is 0x80 or above.
        if (c == '\\') c = '/';
    }
    std::error_code ec;
    // With the error code, a path that cannot be queried, for example for lack of permission,
    // gives false instead of an exception.
    return std::filesystem::exists(std::filesystem::path(narrow), ec) && !ec;
}

}  // namespace fl::filesystem
