#include <gtest/gtest.h>

#include <boost/version.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "support/PluginLibrary.hpp"

// The hook's parameter type, as the bundle declares it: a call through any
// other function type is undefined (clang's -fsanitize=function reports it).
namespace cppmicroservices {
class BundleContextPrivate;
}

namespace {

const std::set<std::string> kExports = {
    "NewInstance_vkcheck_edittime_orvik_impl",
    "DeleteInstance_vkcheck_edittime_orvik_impl",
    "_us_set_bundle_context_instance_com_morvane_vkcheck_edittime_orvik",
    "libkxvkcheck_edittime_orvik_version",
    "libkxvkcheck_edittime_orvik_build_date",
};

/// The names that the library's dynamic symbol table defines (or, with
/// `which` "--undefined-only", takes from others), as nm lists them.
std::set<std::string> dynamicSymbols(const std::string& library, const char* which = "--defined-only") {
    const std::string command = std::string(KXTEST_NM) + " -D " + which + " '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "ADDRESS TYPE NAME[@VERSION]"; an undefined symbol has no address.
        std::istringstream fields(line);
        std::string field, name;
        while (fields >> field) name = field;
        if (!name.empty()) names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

TEST(PluginExports, EveryExportIsFoundByName) {
    kxtest::PluginLibrary plugin;
    for (const auto& name : kExports) EXPECT_NE(plugin.symbol(name), nullptr) << name;
}

TEST(PluginExports, DynamicSymbolTableHoldsExactlyTheFiveExports) {
    EXPECT_EQ(dynamicSymbols(kxtest::kPluginFile), kExports);
}

#if BOOST_VERSION < 107600 && defined(KXTEST_BUNDLE_OWNS_REGEX_MEMORY)
// The matcher's memory for the checks' searches is the bundle's own, per
// thread: none of it comes from the regex library's cache for the process.
TEST(PluginExports, RegexMatcherMemoryIsTheBundlesOwn) {
    for (const std::string& name : dynamicSymbols(kxtest::kPluginFile, "--undefined-only"))
        EXPECT_EQ(name.find("_mem_block"), std::string::npos) << name;
    EXPECT_FALSE(dynamicSymbols(kxtest::kPluginFile, "--undefined-only").empty());
}
#endif

TEST(PluginExports, VersionIsTheBuildsFourNumbers) {
    kxtest::PluginLibrary plugin;
    const std::string version = plugin.text("libkxvkcheck_edittime_orvik_version");
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << version;
    EXPECT_EQ(version, KXTEST_EXPECTED_VERSION);
}

TEST(PluginExports, BuildDateHasMonthDayAndYearWithSingleBlanks) {
    kxtest::PluginLibrary plugin;
    const std::string date = plugin.text("libkxvkcheck_edittime_orvik_build_date");
    EXPECT_TRUE(std::regex_match(date, std::regex(R"((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [1-9]\d? \d{4})")))
        << '"' << date << '"';
}

/// The value of every symbol the library's full symbol table defines (nm).
std::map<std::string, std::uintptr_t> definedSymbolValues(const std::string& library) {
    const std::string command = std::string(KXTEST_NM) + " --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::map<std::string, std::uintptr_t> values;
    if (!pipe) return values;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        values[name] = static_cast<std::uintptr_t>(std::stoull(address, nullptr, 16));
    }
    return values;
}

/// The hook stores the context it is handed in the bundle's own slot, which
/// the library does not export: the slot is found through the symbol table,
/// at the same distance from the hook as in the file.
TEST(PluginExports, BundleContextHookStoresTheContextInTheBundlesSlot) {
    const std::string setterName = "_us_set_bundle_context_instance_com_morvane_vkcheck_edittime_orvik";
    const std::string slotName = "_us_bundle_context_instance_com_morvane_vkcheck_edittime_orvik";
    const auto values = definedSymbolValues(kxtest::kPluginFile);
    ASSERT_EQ(values.count(setterName), 1u);
    ASSERT_EQ(values.count(slotName), 1u) << "the library has no symbol table to find the slot in";

    kxtest::PluginLibrary plugin;
    EXPECT_EQ(plugin.symbol(slotName), nullptr) << "the slot is not for others to set";
    using Context = cppmicroservices::BundleContextPrivate;
    auto* setContext = plugin.function<void(Context*)>(setterName);
    ASSERT_NE(setContext, nullptr);
    const auto loadedAt = reinterpret_cast<std::uintptr_t>(setContext) - values.at(setterName);
    const auto* slot = reinterpret_cast<const std::atomic<void*>*>(loadedAt + values.at(slotName));

    int first = 0, second = 0;
    setContext(reinterpret_cast<Context*>(&first));
    EXPECT_EQ(slot->load(), static_cast<void*>(&first));
    setContext(reinterpret_cast<Context*>(&second));
    EXPECT_EQ(slot->load(), static_cast<void*>(&second));
    setContext(nullptr);
    EXPECT_EQ(slot->load(), nullptr);
}

}  // namespace
