#include "kxhost/JsonDocument.hpp"

#include <nlohmann/json.hpp>

#include "JsonDocument_p.hpp"
#include "JsonReader_p.hpp"
#include "files/Files_p.hpp"

namespace kxhost {

nlohmann::ordered_json parseJsonText(std::string_view text, const std::string& source, const std::string& messageId) {
    return detail::parseJsonDocument(text, detail::JsonSource(source, messageId));
}

nlohmann::ordered_json readJsonFile(const std::string& path, const std::string& messageId) {
    return parseJsonText(detail::readFile(path), path, messageId);
}

}  // namespace kxhost
