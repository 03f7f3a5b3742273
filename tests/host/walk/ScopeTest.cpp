// Scope exclusions: a block lies out of a check's scope when its full path is
// an excluded path or lies below one. The matcher must give the answers of the
// plain rule (equal, or a prefix followed by '/') whatever the names hold, and
// must not slow down with the number of exclusions.

#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/HostFixture.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "kxhost/Managers.hpp"
#include "kxhost/Model.hpp"
#include "kxhost/ScopeExclusions.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

namespace {

using nlohmann::json;
const std::string kCheckId = "kxtest.scoped";

class ScopedCheck : public edittimecheck::CheckBase {
public:
    ScopedCheck() : CheckBase(kCheckId) {}
    CheckBase* clone() const override { return new ScopedCheck(*this); }
    bool checkBlock(std::shared_ptr<edittimecheck::CheckService>, const VKBlock*) override { return true; }
    std::int32_t getCheckKind() const override { return 3; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return u""; }
};

/// A check whose scope settings are `exclusions`, exactly as given (the
/// configuration file reader would drop trailing slashes; the matcher must not
/// rely on that).
ScopedCheck checkExcluding(std::vector<std::string> exclusions) {
    vkcheck::config::CheckSettings settings;
    settings.scopeExclusions = std::move(exclusions);
    auto configuration = std::make_shared<vkcheck::config::Configuration>(
        std::map<std::string, vkcheck::config::CheckSettings>{{kCheckId, std::move(settings)}});
    kxhost::setConfiguration(vkcheck::config::CONFIGTYPE{0}, configuration);
    ScopedCheck check;
    check.readCustomization(vkcheck::config::CONFIGTYPE{0});
    return check;
}

const VKBlock* blockAt(const kxhost::Model& model, const std::string& path) {
    const VKBlock* found = nullptr;
    model.forEachBlock([&](const VKBlock& b) {
        if (!found && b.fullPath() == path) found = &b;
    });
    if (!found) ADD_FAILURE() << "no block " << path;
    return found;
}

/// The rule itself, one exclusion after the other.
bool plainRuleKeeps(const std::string& path, const std::vector<std::string>& exclusions) {
    for (const std::string& excluded : exclusions) {
        if (path.compare(0, excluded.size(), excluded) != 0 || path.size() < excluded.size()) continue;
        if (path.size() == excluded.size() || path[excluded.size()] == '/') return false;
    }
    return true;
}

/// Random trees whose names share prefixes, hold '/' or end in it, so that
/// text prefixes, segment prefixes and paths of different blocks coincide.
class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    json model() {
        json blocks = json::array();
        const int count = pick(1, 4);
        for (int i = 0; i < count; ++i) blocks.push_back(block(1));
        return json{{"name", oneOf(kModelNames)}, {"blocks", blocks}};
    }

    /// Exclusions made from the model's own paths, cut and extended, and some that name nothing.
    std::vector<std::string> exclusions(const std::vector<std::string>& paths) {
        std::vector<std::string> result;
        const int count = pick(1, 6);
        for (int i = 0; i < count; ++i) {
            const std::string& path = paths[static_cast<std::size_t>(pick(0, int(paths.size()) - 1))];
            switch (pick(0, 5)) {
            case 0: result.push_back(path); break;
            case 1: result.push_back(path.substr(0, static_cast<std::size_t>(pick(0, int(path.size()))))); break;
            case 2: result.push_back(path + "/"); break;
            case 3: result.push_back(path + oneOf(kNames)); break;
            case 4: result.push_back(path.substr(0, path.rfind('/') + 1)); break;
            default: result.push_back(oneOf(kModelNames) + "/" + oneOf(kNames) + "/" + oneOf(kNames)); break;
            }
        }
        return result;
    }

private:
    json block(int depth) {
        json b{{"name", oneOf(kNames)}, {"type", "G"}, {"typeCode", 1}};
        if (depth < 4 && pick(0, 2) == 0) {
            json children = json::array();
            const int count = pick(1, 4);
            for (int i = 0; i < count; ++i) children.push_back(block(depth + 1));
            b["blocks"] = children;
        }
        return b;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string oneOf(const std::vector<std::string>& choices) {
        return choices[static_cast<std::size_t>(pick(0, int(choices.size()) - 1))];
    }

    inline static const std::vector<std::string> kModelNames{"demo", "de/mo", "d", "demo/"};
    inline static const std::vector<std::string> kNames{"A", "AB", "B", "A/B", "A/", "/A", "a//b", "B/AB", "x"};
    std::mt19937 random_;
};

class ScopeMatching : public ::testing::Test {
protected:
    kxtest::ScopedConfigurationManager manager_;
};

TEST_F(ScopeMatching, AgreesWithThePlainRuleOnGeneratedModelsAndExclusions) {
    int excludedSeen = 0, keptSeen = 0;
    for (unsigned seed = 1; seed <= 2000; ++seed) {
        Generator generate(seed);
        const auto model = kxhost::parseModel(generate.model().dump(), "generated.json");
        std::vector<std::string> paths;
        model->forEachBlock([&](const VKBlock& b) { paths.push_back(b.fullPath()); });
        const std::vector<std::string> exclusions = generate.exclusions(paths);
        const ScopedCheck check = checkExcluding(exclusions);
        model->forEachBlock([&](const VKBlock& b) {
            const bool expected = plainRuleKeeps(b.fullPath(), exclusions);
            ASSERT_EQ(check.doBlockAndCheckScopeSettingsMatch(&b), expected)
                << "seed " << seed << ", block " << b.fullPath() << ", exclusions " << json(exclusions).dump();
            ++(expected ? keptSeen : excludedSeen);
        });
        if (HasFailure()) break;
    }
    // The generator reaches both answers often, else the comparison proves little.
    EXPECT_GT(excludedSeen, 1000);
    EXPECT_GT(keptSeen, 1000);
}

TEST_F(ScopeMatching, SegmentsDecideNotTextPrefixes) {
    const auto model = kxhost::parseModel(R"({"name":"demo","blocks":[
        {"name":"A","type":"S","typeCode":139,"blocks":[{"name":"x","type":"G","typeCode":1}]},
        {"name":"AB","type":"S","typeCode":139},
        {"name":"A/B","type":"G","typeCode":1},
        {"name":"C/","type":"S","typeCode":139,"blocks":[{"name":"y","type":"G","typeCode":1}]}]})",
                                          "demo.json");
    struct Case {
        std::vector<std::string> exclusions;
        std::map<std::string, bool> keeps;  // full path → in scope
    };
    const std::vector<Case> cases = {
        {{"demo/A"}, {{"demo/A", false}, {"demo/A/x", false}, {"demo/AB", true}, {"demo/A/B", false}}},
        {{"demo/A/"}, {{"demo/A", true}, {"demo/A/x", true}, {"demo/AB", true}, {"demo/A/B", true}}},
        {{"demo/A/B"}, {{"demo/A", true}, {"demo/A/x", true}, {"demo/A/B", false}}},
        {{"demo/C/"}, {{"demo/C/", false}, {"demo/C//y", false}, {"demo/A", true}}},
        {{"demo/C"}, {{"demo/C/", false}, {"demo/C//y", false}}},  // "demo/C" + "/" begins both
        {{"demo/C//y"}, {{"demo/C/", true}, {"demo/C//y", false}}},
        {{"dem", "demo/AB/", "demo/A/x/"}, {{"demo/A", true}, {"demo/AB", true}, {"demo/A/x", true}}},
        {{"demo"}, {{"demo/A", false}, {"demo/C//y", false}}},
    };
    for (const Case& c : cases) {
        const ScopedCheck check = checkExcluding(c.exclusions);
        for (const auto& [path, keeps] : c.keeps) {
            EXPECT_EQ(check.doBlockAndCheckScopeSettingsMatch(blockAt(*model, path)), keeps)
                << path << " with " << json(c.exclusions).dump();
            EXPECT_EQ(plainRuleKeeps(path, c.exclusions), keeps) << "the table itself: " << path;
        }
    }
}

// Sets built ahead on several threads are the ones the checks then take, and
// they answer as the checks' own would; a configuration that fails while being
// prepared fails again, as before, where the check reads its settings.
TEST_F(ScopeMatching, PreparedExclusionsAnswerAsTheChecksOwn) {
    Generator generate(7);
    const auto model = kxhost::parseModel(generate.model().dump(), "generated.json");
    std::vector<std::string> paths;
    model->forEachBlock([&](const VKBlock& b) { paths.push_back(b.fullPath()); });
    const std::vector<std::string> exclusions = generate.exclusions(paths);
    std::map<std::string, vkcheck::config::CheckSettings> checks;
    for (const std::string& checkId : {kCheckId, std::string("kxtest.other"), std::string("kxtest.third")})
        checks[checkId].scopeExclusions = exclusions;
    kxhost::setConfiguration(vkcheck::config::CONFIGTYPE{0},
                             std::make_shared<vkcheck::config::Configuration>(std::move(checks)));
    kxhost::prepareScopeExclusions(4);
    ScopedCheck check;
    check.readCustomization(vkcheck::config::CONFIGTYPE{0});
    model->forEachBlock([&](const VKBlock& b) {
        EXPECT_EQ(check.doBlockAndCheckScopeSettingsMatch(&b), plainRuleKeeps(b.fullPath(), exclusions)) << b.fullPath();
    });

    class FailingConfiguration : public vkcheck::config::Configuration {
    public:
        using Configuration::Configuration;
        const std::vector<std::string>& scopeExclusions(const std::string&) const override {
            throw std::runtime_error("the exclusions cannot be read");
        }
    };
    std::map<std::string, vkcheck::config::CheckSettings> failing{{kCheckId, {}}};
    kxhost::setConfiguration(vkcheck::config::CONFIGTYPE{0}, std::make_shared<FailingConfiguration>(std::move(failing)));
    EXPECT_NO_THROW(kxhost::prepareScopeExclusions(4));
    ScopedCheck later;
    EXPECT_THROW(later.readCustomization(vkcheck::config::CONFIGTYPE{0}), std::runtime_error);
}

// 10^5 exclusions on a 10^5-block model: the plain rule would make 10^10
// comparisons (half an hour); the answer must come in about a second.
TEST_F(ScopeMatching, HundredThousandExclusionsOnAHundredThousandBlocks) {
    constexpr int kSubsystems = 1000, kChildren = 99;
    json blocks = json::array();
    for (int s = 0; s < kSubsystems; ++s) {
        json children = json::array();
        for (int c = 0; c < kChildren; ++c)
            children.push_back({{"name", "B" + std::to_string(c)}, {"type", "G"}, {"typeCode", 1}});
        blocks.push_back({{"name", "S" + std::to_string(s)}, {"type", "S"}, {"typeCode", 139}, {"blocks", children}});
    }
    const auto model = kxhost::parseModel(json{{"name", "m"}, {"blocks", blocks}}.dump(), "big.json");
    ASSERT_EQ(model->blockCount(), std::size_t(kSubsystems) * (kChildren + 1));

    // Every even subsystem whole; in every odd one the child B7 only, plus
    // near misses: a shorter name ("B"), a longer one ("B7x"), a sibling's prefix.
    std::vector<std::string> exclusions;
    std::size_t expectedOut = 0;
    for (int s = 0; exclusions.size() < 100000; s = (s + 1) % kSubsystems) {
        const std::string subsystem = "m/S" + std::to_string(s);
        if (exclusions.size() < 2 * kSubsystems) {
            if (s % 2 == 0) {
                exclusions.push_back(subsystem);
                expectedOut += kChildren + 1;
            } else {
                exclusions.push_back(subsystem + "/B7");
                ++expectedOut;
            }
            exclusions.push_back("m/S" + std::to_string(s) + "0000");
            continue;
        }
        exclusions.push_back(subsystem + "/B" + std::to_string(exclusions.size()));  // B1000 and up: no such child
        exclusions.push_back(subsystem + "/B7x");
        exclusions.push_back(subsystem + "/B");
    }
    exclusions.resize(100000);

    const ScopedCheck check = checkExcluding(exclusions);
    std::size_t out = 0;
    model->forEachBlock([&](const VKBlock& b) { out += check.doBlockAndCheckScopeSettingsMatch(&b) ? 0 : 1; });
    EXPECT_EQ(out, expectedOut);
    EXPECT_FALSE(check.doBlockAndCheckScopeSettingsMatch(blockAt(*model, "m/S2/B98")));
    EXPECT_TRUE(check.doBlockAndCheckScopeSettingsMatch(blockAt(*model, "m/S3/B70")));
    EXPECT_FALSE(check.doBlockAndCheckScopeSettingsMatch(blockAt(*model, "m/S3/B7")));
}

}  // namespace
