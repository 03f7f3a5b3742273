/*
 * Catches settings that name something absent: a locale without catalogs, a configuration type the
 * file lacks, a check ID no registered check uses, a member outside the known names. The first two
 * cases throw std::runtime_error; the other two return messages and leave it to the caller how
 * serious they are. Two of the functions read the shared ConfigurationManager, so the
 * configuration must be loaded into it before they run, while the member test parses the file
 * again on its own.
 */
#include "Safeguards.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vkcheck {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

/// A JSON pointer to a member: "~" and "/" in its name are escaped.
std::string pointer(const std::string& parent, const std::string& member) {
    // Each character is escaped once in a single pass, so the tilde of a fresh escape is not
    // escaped again: member a/b~c under /configurations gives /configurations/a~1b~0c.
    std::string path = parent + "/";
    for (const char c : member) path += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return path;
}

void checkMembers(const Json& value, const std::string& where, const std::set<std::string>& known,
                  std::vector<std::string>& found, const std::string& file) {
    // A value of another kind passes without a message, so callers can hand over whatever JSON
    // they find.
    if (!value.is_object()) return;
    for (const auto& [name, member] : value.items())
        if (!known.count(name)) found.push_back(file + ": " + pointer(where, name) + ": unknown member, ignored");
}

}  // namespace

void requireLocaleCatalogs(const std::string& catalogs, const std::string& locale) {
    std::error_code error;
    const fs::path folder = fs::path(catalogs) / locale;
    if (fs::is_directory(folder, error)) {
        // One .json file at any depth is enough. The error_code overloads keep filesystem failures
        // from throwing, so a folder that is missing or cannot be walked ends in the message
        // below.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error) && it->path().extension() == ".json") return;
    }
    throw std::runtime_error("--locale " + locale + ": no message catalog for this locale in " + catalogs);
}

void requireConfigurationType(const std::string& configurationFile, vkcheck::config::CONFIGTYPE type) {
    const auto types = vkcheck::config::ConfigurationManager::getInstance(false).configurationTypes();
    for (const auto defined : types)
        if (defined == type) return;
    // With types 0 and 2 defined and 5 asked for, the message ends in "(it defines: 0, 2)".
    std::string list;
    for (const auto defined : types) list += (list.empty() ? "" : ", ") + std::to_string(defined);
    throw std::runtime_error("--config-type " + std::to_string(type) + ": " + configurationFile +
                             " defines no such configuration type (it defines: " + (list.empty() ? "none" : list) +
                             ")");
}

std::vector<std::string> unusedCheckIds(const std::string& configurationFile,
                                        const std::vector<edittimecheck::CheckManager::Registration>& registrations) {
    std::set<std::string> used;
    for (const auto& registration : registrations) used.insert(registration.check->getCheckId());
    std::vector<std::string> messages;
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    // An ID named under two configuration types gives two messages, since the type is part of the
    // text.
    for (const auto type : manager.configurationTypes()) {
        const auto configuration = manager.getConfiguration(type);
        if (!configuration) continue;
        for (const auto& checkId : configuration->checkIds())
            if (!used.count(checkId))
                messages.push_back(configurationFile + ": configuration type " + std::to_string(type) +
                                   " names check ID \"" + checkId + "\", which no registered check uses");
    }
    return messages;
}

std::vector<std::string> unknownConfigurationMembers(const std::string& configurationFile) {
    // The loader has read this file already: it is well-formed here.
    std::ifstream in(configurationFile, std::ios::binary);
    // A parse failure yields a discarded value, which is no object, so the result is then an empty
    // list.
    const Json document = Json::parse(in, nullptr, /*allow_exceptions=*/false);
    std::vector<std::string> found;
    if (!document.is_object()) return found;
    checkMembers(document, "", {"configurations"}, found, configurationFile);
    const auto configurations = document.find("configurations");
    if (configurations == document.end() || !configurations->is_object()) return found;
    // The keys here and one level down are configuration types and check IDs, so they are not
    // compared with a known set; they only extend the pointer.
    for (const auto& [type, checks] : configurations->items()) {
        if (!checks.is_object()) continue;
        const std::string typeWhere = pointer("/configurations", type);
        for (const auto& [checkId, settings] : checks.items()) {
            const std::string where = pointer(typeWhere, checkId);
            checkMembers(settings, where, {"inputParameters", "scope"}, found, configurationFile);
            // On a value that is no object, find answers end(), so settings of another kind skip
            // both lookups.
            if (const auto scope = settings.find("scope"); scope != settings.end())
                checkMembers(*scope, where + "/scope", {"exclude"}, found, configurationFile);
            if (const auto parameters = settings.find("inputParameters");
                parameters != settings.end() && parameters->is_array())
                for (std::size_t i = 0; i < parameters->size(); ++i)
                    checkMembers((*parameters)[i], where + "/inputParameters/" + std::to_string(i), {"name", "value"},
                                 found, configurationFile);
        }
    }
    return found;
}

}  // namespace vkcheck
