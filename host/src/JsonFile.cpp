/*
 * Reads and parses a JSON file in one call, with its path as source name in parse errors.
 */
#include "kxhost/JsonFile.hpp"

#include "Files_p.hpp"
#include "JsonDocument_p.hpp"
#include "JsonReader_p.hpp"

namespace kxhost {

nlohmann::ordered_json readJsonFile(const std::string& path, const std::string& messageId) {
    return detail::parseJsonDocument(detail::readFile(path), detail::JsonSource(path, messageId));
}

}  // namespace kxhost
