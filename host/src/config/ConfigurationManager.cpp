// The check-configuration store: configurations by type, their settings by check ID.

#include <string>
#include <utility>

#include "core/ReplaceableInstance_p.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace vkcheck::config {

namespace {

// The getters below return references, so the empty answer has to outlive the call; a local empty
// list would leave the caller with a dangling reference.
const StringList& emptyList() {
    static const StringList empty;
    return empty;
}

std::string narrow(const std::u16string& text) { return fl::i18n::to_string(text); }

}  // namespace

// --- ConfigData ---

ConfigData::ConfigData(StringList texts) : isStruct_(false), texts_(std::move(texts)) {}
ConfigData::ConfigData(std::vector<Member> members) : isStruct_(true), members_(std::move(members)) {}
ConfigData::~ConfigData() = default;

namespace {

// Takes the first member that has the name and a non-null value, so a null value counts as absent.
// The returned reference points into `data` and lasts no longer than it does.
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

// Walks the members itself because it hands out the shared pointer, which the plain reference from
// member() cannot give. A text list under that name is an error, not a null result.
std::shared_ptr<ConfigData> ConfigData::getStructDataProperty(const std::u16string& name) const {
    if (isStruct_) {
        for (const auto& [memberName, value] : members_) {
            if (memberName == name && value) {
                if (!value->isStruct())
                    throw kxhost::HostError("configuration member '" + narrow(name) +
                                                "' is a list of texts, not a structure",
                                            "kxhost:config:wrongPropertyKind");
                return value;
            }
        }
    }
    // Reached when this object is a list of texts or has no non-null member of that name. member()
    // throws in both cases, so the null return below only satisfies the compiler.
    member(*this, name);  // throws the right error
    return nullptr;
}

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

// Answers null for an unknown check. The pointer leads into `checks_`, so it is good only while
// this configuration lives.
const CheckSettings* Configuration::find(const std::u16string& checkId) const {
    // With no checks there is nothing to match, so the ID is not converted at all.
    if (checks_.empty()) return nullptr;
    const auto it = checks_.find(narrow(checkId));
    return it == checks_.end() ? nullptr : &it->second;
}

const StringList& Configuration::getInputParameterByIndex(const std::u16string& checkId, int index) const {
    const CheckSettings* settings = find(checkId);
    // Out-of-range indexes are answered, not thrown: with two parameters, 0 and 1 are looked up,
    // while 2 and -1 give the empty list. The null test has to come first, since the size is read
    // through `settings`.
    if (!settings || index < 0 || static_cast<std::size_t>(index) >= settings->inputParameters.size())
        return emptyList();
    const InputParameter& parameter = settings->inputParameters[static_cast<std::size_t>(index)];
    // A parameter that holds a table has no plain texts to give, so it looks empty here;
    // getCheckProperties is the way to reach the table.
    return parameter.table ? emptyList() : parameter.value;
}

const StringList& Configuration::getInputParameterByName(const std::u16string& checkId,
                                                         const std::u16string& name) const {
    const CheckSettings* settings = find(checkId);
    if (!settings) return emptyList();
    for (const InputParameter& parameter : settings->inputParameters) {
        // The first parameter of that name decides, even when it is a table and the answer is
        // therefore empty; a later duplicate is not looked at.
        if (parameter.name == name) return parameter.table ? emptyList() : parameter.value;
    }
    return emptyList();
}

// Builds a fresh tree on each call: the root has the member InputParameters, which has one
// structure per parameter, each with `name` and `value`. An unknown check gets the same root with
// an empty InputParameters, so callers need no null test.
std::shared_ptr<ConfigData> Configuration::getCheckProperties(const std::u16string& checkId) const {
    std::vector<ConfigData::Member> parameters;
    if (const CheckSettings* settings = find(checkId)) {
        parameters.reserve(settings->inputParameters.size());
        for (std::size_t i = 0; i < settings->inputParameters.size(); ++i) {
            const InputParameter& parameter = settings->inputParameters[i];
            std::vector<ConfigData::Member> members;
            members.emplace_back(u"name", std::make_shared<ConfigData>(StringList{parameter.name}));
            // A table goes in by pointer and is shared with this configuration, whereas a text
            // value is copied into a new ConfigData.
            members.emplace_back(u"value", parameter.table ? parameter.table
                                                           : std::make_shared<ConfigData>(parameter.value));
            // The member name is the position in decimal, so two parameters become "0" and "1", in
            // the same order that getInputParameterByIndex counts.
            parameters.emplace_back(fl::i18n::to_ustring(std::to_string(i)),
                                    std::make_shared<ConfigData>(std::move(members)));
        }
    }
    std::vector<ConfigData::Member> root;
    root.emplace_back(u"InputParameters", std::make_shared<ConfigData>(std::move(parameters)));
    return std::make_shared<ConfigData>(std::move(root));
}

// The ID is already narrow here, so the map is searched directly instead of through find().
const std::vector<std::string>& Configuration::scopeExclusions(const std::string& checkId) const {
    static const std::vector<std::string> none;
    const auto it = checks_.find(checkId);
    return it == checks_.end() ? none : it->second.scopeExclusions;
}

// The IDs come in the map's string order, in which "10" stands before "2".
std::vector<std::string> Configuration::checkIds() const {
    std::vector<std::string> ids;
    ids.reserve(checks_.size());
    for (const auto& entry : checks_) ids.push_back(entry.first);
    return ids;
}

// --- ConfigurationManager ---

ConfigurationManager::~ConfigurationManager() = default;

// The flag is ignored. The reference does not keep the manager alive: once ReplaceableInstance
// puts another in place, it lasts only as long as someone holds the replaced one.
ConfigurationManager& ConfigurationManager::getInstance(bool) {
    return kxhost::detail::ReplaceableInstance<ConfigurationManager>::get();
}

std::shared_ptr<Configuration> ConfigurationManager::getConfiguration(CONFIGTYPE type) {
    const auto it = configurations_.find(static_cast<std::int32_t>(type));
    if (it != configurations_.end()) return it->second;
    // A type with no entry gets this one empty configuration, shared by all such requests, whose
    // lookups answer with empty lists.
    static const auto empty = std::make_shared<Configuration>();
    return empty;
}

std::vector<CONFIGTYPE> ConfigurationManager::configurationTypes() const {
    std::vector<CONFIGTYPE> types;
    types.reserve(configurations_.size());
    for (const auto& entry : configurations_) types.push_back(static_cast<CONFIGTYPE>(entry.first));
    return types;
}

}  // namespace vkcheck::config
