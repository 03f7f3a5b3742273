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

using detail::TreeCursor;
using kxframework::JsonKind;
using vkcheck::config::CheckSettings;
using vkcheck::config::ConfigData;
using vkcheck::config::InputParameter;
using vkcheck::config::StringList;

// Walks the document from the top down: read takes the configuration types, check the settings of
// one check, parameter one input parameter, and texts or table its value. Members that the format
// does not know do not stop the reading; their places gather in unknown_, which is mutable because
// the reading methods are const. One reader serves one document.
class ConfigurationReader {
public:
    explicit ConfigurationReader(const std::string& source) : source_(source, "kxhost:config:invalid") {}

    std::u16string text(const TreeCursor& value) const { return fl::i18n::to_ustring(value.text()); }

    StringList texts(const TreeCursor& value) const {
        value.expect(JsonKind::list, "a list of texts");
        StringList result;
        result.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) result.push_back(text(value.element(i)));
        return result;
    }

    // Each row becomes a member named by its position, and each cell a list of texts under its
    // column name. The rows [{"a": ["x"]}, {"a": ["y"]}] give the members "0" and "1", each with
    // one cell "a". Rows must be objects, but their columns are not compared.
    std::shared_ptr<ConfigData> table(const TreeCursor& rows) const {
        std::vector<ConfigData::Member> members;
        members.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TreeCursor row = rows.element(i);
            row.expect(JsonKind::object, "an object like the other rows of the table");
            std::vector<ConfigData::Member> cells;
            row.forEachMember([&](const std::string& name, const TreeCursor& cell) {
                cells.emplace_back(fl::i18n::to_ustring(name), std::make_shared<ConfigData>(texts(cell)));
            });
            members.emplace_back(fl::i18n::to_ustring(std::to_string(i)),
                                 std::make_shared<ConfigData>(std::move(cells)));
        }
        return std::make_shared<ConfigData>(std::move(members));
    }

    /// Notes the members of `object` that are not among `known`.
    void noteUnknown(const TreeCursor& object, std::initializer_list<const char*> known) const {
        object.forEachMember([&](const std::string& name, const TreeCursor& member) {
            bool isKnown = false;
            for (const char* k : known) isKnown = isKnown || name == k;
            if (!isKnown) unknown_.push_back(member.path());
        });
    }

    InputParameter parameter(const TreeCursor& value) const {
        value.expect(JsonKind::object);
        noteUnknown(value, {"name", "value"});
        InputParameter result;
        result.name = text(value.member("name"));
        const TreeCursor list = value.member("value");
        list.expect(JsonKind::list, "a list of texts or of objects");
        // The first element decides the form of the whole list: an object means a table, anything
        // else a list of texts. A later element of the other kind is an error in both branches. An
        // empty list is read as texts and leaves the value empty.
        if (list.size() != 0 && list.element(0).is(JsonKind::object)) {
            result.table = table(list);
        } else {
            for (std::size_t i = 0; i < list.size(); ++i) {
                const TreeCursor element = list.element(i);
                if (element.is(JsonKind::object)) element.fail("expected a text like the other elements");
                result.value.push_back(text(element));
            }
        }
        return result;
    }

    CheckSettings check(const TreeCursor& value) const {
        value.expect(JsonKind::object, "an object (the settings of a check)");
        noteUnknown(value, {"inputParameters", "scope"});
        CheckSettings settings;
        // Both members are optional; without them the settings keep empty lists.
        if (const auto parameters = value.find("inputParameters")) {
            parameters->expect(JsonKind::list, "a list of input parameters");
            settings.inputParameters.reserve(parameters->size());
            for (std::size_t i = 0; i < parameters->size(); ++i)
                settings.inputParameters.push_back(parameter(parameters->element(i)));
        }
        if (const auto scope = value.find("scope")) {
            scope->expect(JsonKind::object);
            noteUnknown(*scope, {"exclude"});
            if (const auto exclude = scope->find("exclude")) {
                exclude->expect(JsonKind::list, "a list of block paths");
                // A list may hold 10^4 paths: an entry's cursor, with its place, is made only to fail.
                const detail::JsonTree& entries = exclude->json();
                settings.scopeExclusions.reserve(entries.size());
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const detail::JsonTree& entry = entries[i];
                    // text() is called here for its error, which names the place of the entry; the
                    // result is not used.
                    if (!entry.is_string()) exclude->element(i).text();
                    std::string blockPath = entry.get_ref<const std::string&>();
                    while (blockPath.size() > 1 && blockPath.back() == '/') blockPath.pop_back();
                    if (blockPath.empty()) exclude->element(i).fail("an empty block path excludes nothing");
                    settings.scopeExclusions.push_back(std::move(blockPath));
                }
            }
        }
        return settings;
    }

    // Returns the configurations by type without touching the manager. The tree is local to this
    // call, which works because the settings hold copies of the texts and not references into it.
    std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> read(std::string_view text) const {
        const detail::JsonTree document = detail::parseJsonDocument(text, source_);
        const TreeCursor root(document, detail::SourceFailure(source_));
        root.expect(JsonKind::object, "an object (the configuration file)");
        noteUnknown(root, {"configurations"});
        const TreeCursor configurations = root.member("configurations");
        configurations.expect(JsonKind::object);
        std::map<std::int32_t, std::shared_ptr<vkcheck::config::Configuration>> result;
        configurations.forEachMember([&](const std::string& typeText, const TreeCursor& checks) {
            std::int32_t type = 0;
            // Member names are texts in JSON, so the numeric type has to be parsed from the name:
            // "12" selects type 12, while a word is an error.
            if (!detail::parseInt32(typeText, type)) checks.fail("a configuration type must be a decimal 32-bit integer");
            checks.expect(JsonKind::object, "an object of check settings by check ID");
            std::map<std::string, CheckSettings> settings;
            checks.forEachMember(
                [&](const std::string& checkId, const TreeCursor& value) { settings.emplace(checkId, check(value)); });
            result[type] = std::make_shared<vkcheck::config::Configuration>(std::move(settings));
        });
        return result;
    }

    /// The places of the members read so far that the format does not know.
    std::vector<std::string> takeUnknownMembers() { return std::move(unknown_); }

private:
    detail::JsonSource source_;
    mutable std::vector<std::string> unknown_;
};

}  // namespace

// Any error in the text throws before the first configuration is set, so the manager keeps its
// earlier state. Each type in the file replaces that type's configuration as a whole, without
// merging single checks; types the file does not mention stay as they are. The result lists the
// places of unknown members, for the caller to report.
std::vector<std::string> parseConfiguration(std::string_view json, const std::string& source) {
    ConfigurationReader reader(source);
    auto configurations = reader.read(json);
    // Nothing is stored before the whole file has been read.
    auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
    for (auto& [type, configuration] : configurations)
        setConfiguration(static_cast<vkcheck::config::CONFIGTYPE>(type), std::move(configuration), manager);
    return reader.takeUnknownMembers();
}

// The path doubles as the source name in error messages.
std::vector<std::string> loadConfigurationFile(const std::string& path) {
    return parseConfiguration(detail::readFile(path), path);
}

}  // namespace kxhost
