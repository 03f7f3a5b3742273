#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "plugin/PluginLibrary.hpp"

namespace {

const std::set<std::string> kExports = {
    "NewInstance_vkcheck_edittime_orvik_impl",
    "DeleteInstance_vkcheck_edittime_orvik_impl",
    "_us_set_bundle_context_instance_com_morvane_vkcheck_edittime_orvik",
    "libkxvkcheck_edittime_orvik_version",
    "libkxvkcheck_edittime_orvik_build_date",
};

/// The names that the library's dynamic symbol table defines, as nm lists them.
std::set<std::string> definedDynamicSymbols(const std::string& library) {
    const std::string command = std::string(KXTEST_NM) + " -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::set<std::string> names;
    if (!pipe) return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "ADDRESS TYPE NAME[@VERSION]"
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

TEST(PluginExports, EveryExportIsFoundByName) {
    kxtest::PluginLibrary plugin;
    for (const auto& name : kExports) EXPECT_NE(plugin.symbol(name), nullptr) << name;
}

TEST(PluginExports, DynamicSymbolTableHoldsExactlyTheFiveExports) {
    EXPECT_EQ(definedDynamicSymbols(kxtest::kPluginFile), kExports);
}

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

TEST(PluginExports, BundleContextHookAcceptsAContext) {
    kxtest::PluginLibrary plugin;
    auto* setContext = plugin.function<void(void*)>("_us_set_bundle_context_instance_com_morvane_vkcheck_edittime_orvik");
    ASSERT_NE(setContext, nullptr);
    int context = 0;
    setContext(&context);
    setContext(nullptr);
}

}  // namespace
