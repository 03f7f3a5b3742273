// The check-configuration store and the loader of the configuration format.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "JsonReader_p.hpp"
#include "JsonDocument_p.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::config {

namespace {

// The getters answer by reference, so "nothing configured" needs a list that outlives the call;
// this one is shared by them all.
const StringList& emptyList() {
    static const StringList empty;
    return empty;
}

// Check IDs are stored and messages are built as narrow strings, while the interface takes UTF-16
// texts.
std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

}  // namespace

// --- ConfigData ---

ConfigData::ConfigData(StringList texts) : isStruct_(false), texts_(std::move(texts)) {}
// The constructor chosen fixes the kind: a structure without members is still a structure, not an
// empty list of texts.
ConfigData::ConfigData(std::vector<Member> members) : isStruct_(true), members_(std::move(members)) {}
ConfigData::~ConfigData() = default;

namespace {

// A member whose value is null counts as absent, so the first match with a value is taken and the
// returned reference is valid. It points into the data passed in and must not outlive it.
const ConfigData& member(const ConfigData& data, const std::u16string& name) {
    if (!data.isStruct())
        throw kxhost::HostError("configuration property '" + narrow(name) +
                                    "' asked of a list of texts, which has no members",
                                "kxhost:config:noSuchProperty");
    for (const auto& [memberName, value] : data.members()) {
        if (memberName == name && value) return *value;
    }
    throw kxhost::HostError("configuration structure has no member '" + narrow(name) + "'",
                            "kxhost:config:noSuchProperty");
}

}  // namespace

// Searches the members itself instead of calling member() first, because the caller receives
// shared ownership and member() yields only a reference.
std::shared_ptr<ConfigData> ConfigData::getStructDataProperty(const std::u16string& name) const {
    if (isStruct_) {
        for (const auto& [memberName, value] : members_) {
            if (memberName == name && value) {
                // A list is refused here, so a caller can go on asking the result for members
                // without testing its kind.
                if (!value->isStruct())
                    throw kxhost::HostError("configuration member '" + narrow(name) +
                                                "' is a list of texts, not a structure",
                                            "kxhost:config:wrongPropertyKind");
                return value;
            }
        }
    }
    member(*this, name);  // throws the right error
    // Not reached: member() repeats the same search, which has just failed, and therefore throws.
    return nullptr;
}

// The texts are copied out, so the result stays valid after the structure is gone. An empty list
// is a proper answer; only a missing member or a structure throws.
StringList ConfigData::getStringProperty(const std::u16string& name) const {
    const ConfigData& value = member(*this, name);
    if (value.isStruct())
        throw kxhost::HostError("configuration member '" + narrow(name) + "' is a structure, not a list of texts",
                                "kxhost:config:wrongPropertyKind");
    return value.texts();
}

// --- Configuration ---

Configuration::Configuration(std::map<std::string, CheckSettings> checks) : checks_(std::move(checks)) {}
Configuration::~Configuration() = default;

// The pointer leads into checks_ and is good only while this Configuration lives. Null means the
// check has no settings.
const CheckSettings* Configuration::find(const std::u16string& checkId) const {
    // Saves converting the ID when there is nothing to find.
    if (checks_.empty()) return nullptr;
    const auto it = checks_.find(narrow(checkId));
    return it == checks_.end() ? nullptr : &it->second;
}

// The index counts from 0 in the order of the file. An unknown check, an index out of range and a
// table all give the same empty list, so a caller cannot tell them apart here.
const StringList& Configuration::getInputParameterByIndex(const std::u16string& checkId, int index) const {
    const CheckSettings* settings = find(checkId);
    // The negative test comes before the cast, which would turn -1 into a huge unsigned number.
    if (!settings || index < 0 || static_cast<std::size_t>(index) >= settings->inputParameters.size())
        return emptyList();
    const InputParameter& parameter = settings->inputParameters[static_cast<std::size_t>(index)];
    // A table has no flat list of texts to give; its rows are reached through getCheckProperties.
    return parameter.table ? emptyList() : parameter.value;
}

// Names are not required to be unique, and the first match decides: if it is a table, the answer
// is empty even when a later parameter of that name holds texts.
const StringList& Configuration::getInputParameterByName(const std::u16string& checkId,
                                                         const std::u16string& name) const {
    const CheckSettings* settings = find(checkId);
    if (!settings) return emptyList();
    for (const InputParameter& parameter : settings->inputParameters) {
        if (parameter.name == name) return parameter.table ? emptyList() : parameter.value;
    }
    return emptyList();
}

// Builds a new tree on each call, shaped InputParameters > "0", "1", ... > name and value. The
// first parameter's name is thus the one-element list at InputParameters, "0", "name". An unknown
// check gets an empty InputParameters structure instead of an error.
std::shared_ptr<ConfigData> Configuration::getCheckProperties(const std::u16string& checkId) const {
    std::vector<ConfigData::Member> parameters;
    if (const CheckSettings* settings = find(checkId)) {
        parameters.reserve(settings->inputParameters.size());
        for (std::size_t i = 0; i < settings->inputParameters.size(); ++i) {
            const InputParameter& parameter = settings->inputParameters[i];
            std::vector<ConfigData::Member> members;
            members.emplace_back(u"name", std::make_shared<ConfigData>(StringList{parameter.name}));
            // A table node is shared with the stored settings, while a plain list is copied into a
            // node of its own.
            members.emplace_back(u"value", parameter.table ? parameter.table
                                                           : std::make_shared<ConfigData>(parameter.value));
            // Structures hold only named members, so a position becomes a decimal name, just as
            // for the rows of a table.
            parameters.emplace_back(fl::i18n::to_ustring(std::to_string(i)),
                                    std::make_shared<ConfigData>(std::move(members)));
        }
    }
    std::vector<ConfigData::Member> root;
    root.emplace_back(u"InputParameters", std::make_shared<ConfigData>(std::move(parameters)));
    return std::make_shared<ConfigData>(std::move(root));
}

// Takes the ID in the narrow form used as the map key, so no conversion is needed. An unknown
// check excludes nothing.
const std::vector<std::string>& Configuration::scopeExclusions(const std::string& checkId) const {
    static const std::vector<std::string> none;
    const auto it = checks_.find(checkId);
    return it == checks_.end() ? none : it->second.scopeExclusions;
}

// The IDs come out sorted, since they follow the order of the map and not that of the file.
std::vector<std::string> Configuration::checkIds() const {
    std::vector<std::string> ids;
    ids.reserve(checks_.size());
    for (const auto& entry : checks_) ids.push_back(entry.first);
    return ids;
}

// --- ConfigurationManager ---

ConfigurationManager::~ConfigurationManager() = default;

// The flag has no effect; both values give the same instance.
ConfigurationManager& ConfigurationManager::getInstance(bool) {
    return kxhost::detail::ReplaceableInstance<ConfigurationManager>::get();
}

std::shared_ptr<ConfigurationManager> ConfigurationManager::replaceInstance(
    std::shared_ptr<ConfigurationManager> manager) {
    return kxhost::detail::ReplaceableInstance<ConfigurationManager>::replace(std::move(manager));
}

// A type that was never set yields one shared empty configuration, so callers need no null test.
// It is not entered in the map, and configurationTypes() does not list it.
std::shared_ptr<Configuration> ConfigurationManager::getConfiguration(CONFIGTYPE type) {
    const auto it = configurations_.find(static_cast<std::int32_t>(type));
    if (it != configurations_.end()) return it->second;
    static const auto empty = std::make_shared<Configuration>();
    return empty;
}

void ConfigurationManager::setConfiguration(CONFIGTYPE type, std::shared_ptr<Configuration> configuration) {
    // Storing an empty configuration for null keeps the promise that getConfiguration never
    // answers null.
    if (!configuration) configuration = std::make_shared<Configuration>();
    // Keys are plain 32-bit numbers, so a type read from a file needs no named enumerator. An
    // earlier configuration of the type is replaced whole.
    configurations_[static_cast<std::int32_t>(type)] = std::move(configuration);
}

std::vector<CONFIGTYPE> ConfigurationManager::configurationTypes() const {
    std::vector<CONFIGTYPE> types;
    types.reserve(configurations_.size());
    for (const auto& entry : configurations_) types.push_back(static_cast<CONFIGTYPE>(entry.first));
    return types;
}

// Configurations that callers still hold stay alive through their shared pointers.
void ConfigurationManager::clear() { configurations_.clear(); }

}  // namespace vkcheck::config

namespace kxhost {

namespace {

using Json = nlohmann::ordered_json;
using vkcheck::config::CheckSettings;
using vkcheck::config::ConfigData;
using vkcheck::config::InputParameter;
using vkcheck::config::StringList;

// Walks the JSON tree from read() down through check() and parameter() to table() or texts(). Each
// step hands on the path of its node, so the first mismatch throws an error that names the exact
// place. The source name is the only state.
class ConfigurationReader {
public:
    explicit ConfigurationReader(const std::string& source) : source_(source) {}

    // With source "a.json" and where "configurations" the message reads "a.json: configurations:
    // expected an object"; an empty where, used for the document itself, drops the middle part.
    // Source and keys come from outside, hence the clean-up to valid UTF-8.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw HostError(detail::sanitizeUtf8(source_ + (where.empty() ? "" : ": " + where) + ": " + what),
                        "kxhost:config:invalid");
    }

    static std::string at(const std::string& path, const std::string& key) {
        std::string result = path;
        detail::appendKey(result, key);
        return result;
    }
    // Index 2 below the path "value" gives "value[2]"; indexes in messages count from 0.
    static std::string at(const std::string& path, std::size_t index) {
        return path + '[' + std::to_string(index) + ']';
    }

    // The wording passed as `what` completes the phrase "expected ...", so it needs its article.
    const Json& expectObject(const Json& value, const std::string& where, const char* what = "an object") const {
        if (!value.is_object()) fail(where, std::string("expected ") + what);
        return value;
    }
    const Json& expectArray(const Json& value, const std::string& where, const char* what = "a list") const {
        if (!value.is_array()) fail(where, std::string("expected ") + what);
        return value;
    }
    // The type test has to come first, as get_ref throws the JSON library's own error, without
    // source or path, on any other kind.
    std::u16string text(const Json& value, const std::string& where) const {
        if (!value.is_string()) fail(where, "expected a text");
        return fl::i18n::to_ustring(value.get_ref<const std::string&>());
    }

    StringList texts(const Json& value, const std::string& where) const {
        expectArray(value, where, "a list of texts");
        StringList result;
        result.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) result.push_back(text(value[i], at(where, i)));
        return result;
    }

    // Each row becomes a structure named by its index and each cell a list of texts: [{"a": ["x",
    // "y"]}] turns into "0" > "a" > x, y. A cell written as a bare text is refused by texts().
    // Rows need not have the same cells.
    std::shared_ptr<ConfigData> table(const Json& rows, const std::string& where) const {
        std::vector<ConfigData::Member> members;
        members.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string rowPath = at(where, i);
            // The caller has looked at the first row only, so the others are checked here.
            if (!rows[i].is_object()) fail(rowPath, "expected an object like the other rows of the table");
            std::vector<ConfigData::Member> cells;
            for (const auto& [name, cell] : rows[i].items()) {
                cells.emplace_back(fl::i18n::to_ustring(name),
                                   std::make_shared<ConfigData>(texts(cell, at(rowPath, name))));
            }
            members.emplace_back(fl::i18n::to_ustring(std::to_string(i)),
                                 std::make_shared<ConfigData>(std::move(cells)));
        }
        return std::make_shared<ConfigData>(std::move(members));
    }

    // Both members are required, though the value may be an empty list. Exactly one form is
    // filled: either `table` is set, or it stays null and `value` holds the texts.
    InputParameter parameter(const Json& value, const std::string& where) const {
        expectObject(value, where);
        InputParameter result;
        const auto name = value.find("name");
        if (name == value.end()) fail(where, "missing required member \"name\"");
        result.name = text(*name, at(where, "name"));
        const auto list = value.find("value");
        if (list == value.end()) fail(where, "missing required member \"value\"");
        const std::string valuePath = at(where, "value");
        expectArray(*list, valuePath, "a list of texts or of objects");
        // The first element decides the form for the whole list, and mixing is an error at the
        // first element that differs: ["a", {}] fails at [1]. An empty list has no first element
        // and counts as a list of texts.
        if (!list->empty() && list->front().is_object()) {
            result.table = table(*list, valuePath);
        } else {
            for (std::size_t i = 0; i < list->size(); ++i) {
                const Json& element = (*list)[i];
                // Tested ahead of text() to give a message that points at the mix of forms.
                if (element.is_object()) fail(at(valuePath, i), "expected a text like the other elements");
                result.value.push_back(text(element, at(valuePath, i)));
            }
        }
        return result;
    }

    // Both members are optional, so an empty object is a valid check without parameters or
    // exclusions. Members with other names are ignored.
    CheckSettings check(const Json& value, const std::string& where) const {
        expectObject(value, where, "an object (the settings of a check)");
        CheckSettings settings;
        if (const auto parameters = value.find("inputParameters"); parameters != value.end()) {
            const std::string path = at(where, "inputParameters");
            expectArray(*parameters, path, "a list of input parameters");
            settings.inputParameters.reserve(parameters->size());
            for (std::size_t i = 0; i < parameters->size(); ++i)
                settings.inputParameters.push_back(parameter((*parameters)[i], at(path, i)));
        }
        if (const auto scope = value.find("scope"); scope != value.end()) {
            const std::string path = at(where, "scope");
            expectObject(*scope, path);
            if (const auto exclude = scope->find("exclude"); exclude != scope->end()) {
                const std::string excludePath = at(path, "exclude");
                expectArray(*exclude, excludePath, "a list of block paths");
                for (std::size_t i = 0; i < exclude->size(); ++i) {
                    const Json& entry = (*exclude)[i];
                    if (!entry.is_string()) fail(at(excludePath, i), "expected a text");
                    // Trailing slashes are cut so that each path is stored in one form: "a/b//"
                    // becomes "a/b". The size test keeps a lone "/" from being cut to nothing.
                    std::string blockPath = entry.get<std::string>();
                    while (blockPath.size() > 1 && blockPath.back() == '/') blockPath.pop_back();
                    // Only an entry written as an empty text gets here, because the trimming stops
                    // at one character.
                    if (blockPath.empty()) fail(at(excludePath, i), "an empty block path excludes nothing");
                    settings.scopeExclusions.push_back(std::move(blockPath));
                }
            }
        }
        return settings;
    }

    // Collects everything in a local map and returns it, leaving the manager untouched, so an
    // error halfway through loses no stored configuration.
    std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> read(std::string_view text) const {
        const Json document = detail::parseJsonDocument<Json>(text, source_, "kxhost:config:invalid");
        expectObject(document, "", "an object (the configuration file)");
        const auto configurations = document.find("configurations");
        if (configurations == document.end()) fail("", "missing required member \"configurations\"");
        expectObject(*configurations, "configurations");
        std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> result;
        for (const auto& [typeText, checks] : configurations->items()) {
            const std::string typePath = at("configurations", typeText);
            std::int32_t type = 0;
            // JSON member names are texts, so the type number has to be parsed from the key.
            if (!detail::parseInt32(typeText, type))
                fail(typePath, "a configuration type must be a decimal 32-bit integer");
            expectObject(checks, typePath, "an object of check settings by check ID");
            std::map<std::string, CheckSettings> settings;
            for (const auto& [checkId, value] : checks.items())
                settings.emplace(checkId, check(value, at(typePath, checkId)));
            // Should two keys parse to the same number, the later one wins.
            result[type] = std::make_shared<vkcheck::config::Configuration>(std::move(settings));
        }
        return result;
    }

private:
    std::string source_;
};

}  // namespace

// Replaces the types named in the file and leaves the others: with types 1 and 2 stored, a file
// holding only 2 keeps 1 as it was. Checks within a type are not merged with the earlier ones.
void parseConfiguration(std::string_view json, const std::string& source) {
    auto configurations = ConfigurationReader(source).read(json);
    // Nothing is stored before the whole file has been read.
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    for (auto& [type, configuration] : configurations)
        manager.setConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(type), std::move(configuration));
}

// The path doubles as the source name, so messages about the content name the file too.
void loadConfigurationFile(const std::string& path) { parseConfiguration(detail::readFile(path), path); }

}  // namespace kxhost
