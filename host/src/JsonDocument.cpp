/*
 * Offers the internal JSON parser and path helpers through the public interface, adding no logic
 * of its own.
 */
#include "kxhost/JsonDocument.hpp"

#include <nlohmann/json.hpp>

#include "JsonDocument_p.hpp"
#include "JsonReader_p.hpp"

namespace kxhost {

// Breaks the build if the published depth limit and the one the parser enforces drift apart.
static_assert(kMaxJsonDepth == detail::kMaxDepth);

nlohmann::ordered_json parseJsonText(std::string_view text, const std::string& source, const std::string& messageId) {
    return detail::parseJsonDocument<nlohmann::ordered_json>(text, detail::JsonSource(source, messageId));
}

std::string jsonMemberPath(const std::string& path, std::string_view key) { return detail::memberPath(path, key); }

std::string jsonElementPath(const std::string& path, std::size_t index) { return detail::elementPath(path, index); }

}  // namespace kxhost
