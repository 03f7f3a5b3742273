// Writes the bundle's rules.json from the registration table: every
// registered check's result IDs, catalog keys and block reads as the check
// classes state them (docs/formats.md, "Bundle rules"). The build runs it
// before the bundle's resources are embedded.

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "kxhost/BlockQueryProbe.hpp"
#include "plugin/RegistrationTable.hpp"

namespace {

nlohmann::ordered_json checkJson(const vkcheck_stelm::CheckRules& rules) {
    nlohmann::ordered_json reads = nlohmann::ordered_json::array();
    for (unsigned query = 0; query < kxhost::kBlockQueryCount; ++query)
        if (rules.reads & (std::uint32_t{1} << query))
            reads.push_back(kxhost::blockQueryName(static_cast<kxhost::BlockQuery>(query)));
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const auto& result : rules.results) {
        nlohmann::ordered_json entry{{"resultId", result.resultId}};
        if (!result.subCheckId.empty()) entry["subCheckId"] = result.subCheckId;
        entry["descriptionKey"] = result.descriptionKey;
        entry["actionKey"] = result.actionKey;
        results.push_back(std::move(entry));
    }
    return {{"checkId", rules.checkId},
            {"catalog", rules.catalog},
            {"descriptionKey", rules.descriptionKey},
            {"reads", std::move(reads)},
            {"results", std::move(results)}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " RULES_JSON\n";
        return 2;
    }
    nlohmann::ordered_json checks = nlohmann::ordered_json::array();
    for (std::size_t row = 0; row < kRegistrationTableSize; ++row) checks.push_back(checkJson(kRegistrationTable[row].rules()));
    const nlohmann::ordered_json document{{"version", 1}, {"checks", std::move(checks)}};
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << document.dump(2) << '\n';
    out.close();
    if (!out) {
        std::cerr << argv[0] << ": cannot write " << argv[1] << '\n';
        return 2;
    }
    return 0;
}
