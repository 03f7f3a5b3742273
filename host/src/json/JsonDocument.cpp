#include "kxhost/JsonDocument.hpp"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "JsonDocument_p.hpp"
#include "JsonReader_p.hpp"
#include "files/Files_p.hpp"

namespace kxhost {

namespace detail {

namespace fast {
namespace ondemand = simdjson::builtin::ondemand;
#include "FastJsonEvents_p.inc"
}  // namespace fast

namespace {

// Larger texts go to the reference reader alone, whose memory stays near the
// text's own size: the fast parser needs a padded copy of the text and an
// index of several bytes per input byte, and a tree document this large is a
// baseline of a very large run or a hostile file rather than a configuration.
constexpr std::size_t kMaxFastBytes = std::size_t{16} << 20;

/// The reference reader's builder, taking the fast path's events.
class FastDocumentBuilder : public DocumentBuilder {
public:
    using DocumentBuilder::DocumentBuilder;

    bool splitsList() const { return false; }
    fast::Split split(std::size_t, std::size_t, std::size_t) { return fast::Split::Walk; }
    bool wantsTextSpan() const { return false; }
    void textSpan(std::size_t, std::size_t) {}
};

}  // namespace

std::optional<JsonTree> parseJsonDocumentFast(std::string_view text) {
    if (text.size() > kMaxFastBytes) return std::nullopt;
    const simdjson::padded_string padded(text);
    JsonTree document;
    const JsonInput input(text);  // for the builder's positions, which only an error needs
    FastDocumentBuilder builder(document, input);
    // One level more than the builder takes, so that it is the builder that refuses.
    if (!fast::FastEvents<FastDocumentBuilder>(builder, kMaxDepth + 1).run(padded) || !builder.what_.empty())
        return std::nullopt;
    return document;
}

}  // namespace detail

nlohmann::ordered_json parseJsonText(std::string_view text, const std::string& source, const std::string& messageId) {
    return detail::parseJsonDocument(text, detail::JsonSource(source, messageId));
}

nlohmann::ordered_json readJsonFile(const std::string& path, const std::string& messageId) {
    return parseJsonText(detail::readFile(path), path, messageId);
}

}  // namespace kxhost
