// The loader of the configuration format into the configuration manager.

#include "kxhost/ConfigurationLoader.hpp"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "files/Files_p.hpp"
#include "json/JsonDocument_p.hpp"
#include "json/JsonReader_p.hpp"
#include "kxhost/ConfigurationManagement.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace kxhost {

namespace {

using Json = nlohmann::ordered_json;
using vkcheck::config::CheckSettings;
using vkcheck::config::ConfigData;
using vkcheck::config::InputParameter;
using vkcheck::config::StringList;
using detail::elementPath;
using detail::memberPath;

/// A JSON pointer one member further: "~" and "/" in the name are escaped.
std::string pointerTo(const std::string& parent, const std::string& member) {
    std::string pointer = parent + "/";
    for (const char c : member) pointer += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
    return pointer;
}

class ConfigurationReader {
public:
    explicit ConfigurationReader(const std::string& source) : source_(source, "kxhost:config:invalid") {}

    const Json& expectObject(const Json& value, const std::string& where, const char* what = "an object") const {
        if (!value.is_object()) source_.failType(where, what);
        return value;
    }
    const Json& expectArray(const Json& value, const std::string& where, const char* what = "a list") const {
        if (!value.is_array()) source_.failType(where, what);
        return value;
    }
    const std::string& narrowText(const Json& value, const std::string& where) const {
        if (!value.is_string()) source_.failType(where, "a text");
        return value.get_ref<const std::string&>();
    }
    std::u16string text(const Json& value, const std::string& where) const {
        return fl::i18n::to_ustring(narrowText(value, where));
    }

    StringList texts(const Json& value, const std::string& where) const {
        expectArray(value, where, "a list of texts");
        StringList result;
        result.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) result.push_back(text(value[i], elementPath(where, i)));
        return result;
    }

    std::shared_ptr<ConfigData> table(const Json& rows, const std::string& where) const {
        std::vector<ConfigData::Member> members;
        members.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string rowPath = elementPath(where, i);
            if (!rows[i].is_object()) source_.failType(rowPath, "an object like the other rows of the table");
            std::vector<ConfigData::Member> cells;
            for (const auto& [name, cell] : rows[i].items()) {
                cells.emplace_back(fl::i18n::to_ustring(name),
                                   std::make_shared<ConfigData>(texts(cell, memberPath(rowPath, name))));
            }
            members.emplace_back(fl::i18n::to_ustring(std::to_string(i)),
                                 std::make_shared<ConfigData>(std::move(cells)));
        }
        return std::make_shared<ConfigData>(std::move(members));
    }

    const Json& required(const Json& object, const std::string& where, const char* name) const {
        const auto found = object.find(name);
        if (found == object.end()) source_.fail(where, std::string("missing required member \"") + name + "\"");
        return *found;
    }

    /// Notes the members of `object` that are not among `known`.
    void noteUnknown(const Json& object, const std::string& pointer, std::initializer_list<const char*> known) const {
        for (const auto& [name, member] : object.items()) {
            bool isKnown = false;
            for (const char* k : known) isKnown = isKnown || name == k;
            if (!isKnown) unknown_.push_back(pointerTo(pointer, name));
        }
    }

    InputParameter parameter(const Json& value, const std::string& where, const std::string& pointer) const {
        expectObject(value, where);
        noteUnknown(value, pointer, {"name", "value"});
        InputParameter result;
        result.name = text(required(value, where, "name"), memberPath(where, "name"));
        const Json& list = required(value, where, "value");
        const std::string valuePath = memberPath(where, "value");
        expectArray(list, valuePath, "a list of texts or of objects");
        if (!list.empty() && list.front().is_object()) {
            result.table = table(list, valuePath);
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const Json& element = list[i];
                if (element.is_object()) source_.failType(elementPath(valuePath, i), "a text like the other elements");
                result.value.push_back(text(element, elementPath(valuePath, i)));
            }
        }
        return result;
    }

    CheckSettings check(const Json& value, const std::string& where, const std::string& pointer) const {
        expectObject(value, where, "an object (the settings of a check)");
        noteUnknown(value, pointer, {"inputParameters", "scope"});
        CheckSettings settings;
        if (const auto parameters = value.find("inputParameters"); parameters != value.end()) {
            const std::string path = memberPath(where, "inputParameters");
            expectArray(*parameters, path, "a list of input parameters");
            settings.inputParameters.reserve(parameters->size());
            for (std::size_t i = 0; i < parameters->size(); ++i)
                settings.inputParameters.push_back(
                    parameter((*parameters)[i], elementPath(path, i), pointer + "/inputParameters/" + std::to_string(i)));
        }
        if (const auto scope = value.find("scope"); scope != value.end()) {
            const std::string path = memberPath(where, "scope");
            expectObject(*scope, path);
            noteUnknown(*scope, pointer + "/scope", {"exclude"});
            if (const auto exclude = scope->find("exclude"); exclude != scope->end()) {
                const std::string excludePath = memberPath(path, "exclude");
                expectArray(*exclude, excludePath, "a list of block paths");
                for (std::size_t i = 0; i < exclude->size(); ++i) {
                    const std::string entryPath = elementPath(excludePath, i);
                    std::string blockPath = narrowText((*exclude)[i], entryPath);
                    while (blockPath.size() > 1 && blockPath.back() == '/') blockPath.pop_back();
                    if (blockPath.empty()) source_.fail(entryPath, "an empty block path excludes nothing");
                    settings.scopeExclusions.push_back(std::move(blockPath));
                }
            }
        }
        return settings;
    }

    std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> read(std::string_view text) const {
        const Json document = detail::parseJsonDocument(text, source_);
        expectObject(document, "", "an object (the configuration file)");
        noteUnknown(document, "", {"configurations"});
        const Json& configurations = required(document, "", "configurations");
        expectObject(configurations, "configurations");
        std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> result;
        for (const auto& [typeText, checks] : configurations.items()) {
            const std::string typePath = memberPath("configurations", typeText);
            const std::string typePointer = pointerTo("/configurations", typeText);
            std::int32_t type = 0;
            if (!detail::parseInt32(typeText, type))
                source_.fail(typePath, "a configuration type must be a decimal 32-bit integer");
            expectObject(checks, typePath, "an object of check settings by check ID");
            std::map<std::string, CheckSettings> settings;
            for (const auto& [checkId, value] : checks.items())
                settings.emplace(checkId, check(value, memberPath(typePath, checkId), pointerTo(typePointer, checkId)));
            result[type] = std::make_shared<vkcheck::config::Configuration>(std::move(settings));
        }
        return result;
    }

    /// The members read so far that the format does not know, as JSON pointers.
    std::vector<std::string> takeUnknownMembers() { return std::move(unknown_); }

private:
    detail::JsonSource source_;
    mutable std::vector<std::string> unknown_;
};

}  // namespace

std::vector<std::string> parseConfiguration(std::string_view json, const std::string& source) {
    ConfigurationReader reader(source);
    auto configurations = reader.read(json);
    // Nothing is stored before the whole file has been read.
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    for (auto& [type, configuration] : configurations)
        setConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(type), std::move(configuration), manager);
    return reader.takeUnknownMembers();
}

std::vector<std::string> loadConfigurationFile(const std::string& path) {
    return parseConfiguration(detail::readFile(path), path);
}

}  // namespace kxhost
