/*
 * Compares what a run was asked for with what is on disk and in the loaded configuration. The
 * require functions end a run by throwing a std::runtime_error whose text names the option at
 * fault, while the other two collect messages and leave it to the caller how grave they are.
 * requireConfigurationType and unusedCheckIds ask the ConfigurationManager singleton, so a
 * configuration has to be loaded before they are called; the file name passed to them only goes
 * into the messages.
 */
#include "Safeguards.hpp"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "kxhost/SameFile.hpp"

namespace vkcheck {

namespace {

namespace fs = std::filesystem;

}  // namespace

void requireLocaleCatalogs(const std::string& catalogs, const std::string& locale) {
    std::error_code error;
    const fs::path folder = fs::path(catalogs) / locale;
    if (fs::is_directory(folder, error)) {
        // One regular .json file at any depth is enough, and its content is not read. An error
        // while walking ends the loop and leads to the same exception as a folder without
        // catalogs, since the error_code overloads do not throw.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            if (it->is_regular_file(error) && it->path().extension() == ".json") return;
    }
    throw std::runtime_error("--locale " + locale + ": no message catalog for this locale in " + catalogs);
}

void requireOutputIsNoModel(const std::string& option, const std::string& output, const std::vector<std::string>& models) {
    if (output.empty()) return;
    for (const auto& model : models)
        if (kxhost::sameFile(output, model))
            throw std::runtime_error(option + " " + output + ": is the input model " + model +
                                     "; it is not replaced (write to another file)");
}

void requireConfigurationType(const std::string& configurationFile, vkcheck::config::CONFIGTYPE type) {
    const auto types = vkcheck::config::ConfigurationManager::getInstance(false).configurationTypes();
    for (const auto defined : types)
        if (defined == type) return;
    // For the types 0 and 2 the list reads "0, 2"; without any type the message says "none".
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
    // Each type is looked at on its own, so an unused ID named by two types gives two messages,
    // each with its type.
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

std::vector<std::string> unknownConfigurationMembers(const std::string& configurationFile,
                                                     const std::vector<std::string>& pointers) {
    std::vector<std::string> messages;
    messages.reserve(pointers.size());
    for (const auto& pointer : pointers) messages.push_back(configurationFile + ": " + pointer + ": unknown member, ignored");
    return messages;
}

}  // namespace vkcheck
