// The base of every edit-time check: the host's defaults and the scope settings.

#include <charconv>
#include <map>
#include <mutex>
#include <string>

#include "PathPrefixSet_p.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "kxhost/BlockQueryProbe.hpp"
#include "kxhost/CheckProbe.hpp"
#include "kxhost/HostError.hpp"
#include "kxhost/Parallel.hpp"
#include "kxhost/ScopeExclusions.hpp"
#include "text/Text.hpp"

namespace edittimecheck {

// The scope test is one call on the set itself: no indirection beyond the pointer.
struct CheckBase::ScopeExclusions final : kxhost::PathPrefixSet {
    using PathPrefixSet::PathPrefixSet;
};

CheckBase::CheckBase(std::string checkId) : checkId_(std::move(checkId)) {}
CheckBase::CheckBase(const CheckBase& other) = default;
CheckBase::~CheckBase() = default;

bool CheckBase::blockExamine(const VKBlock*) { return true; }
void CheckBase::blockFinishedVisitingChildren(const VKBlock*) {}
void CheckBase::finishedTraversal() {}
void CheckBase::setCheckId(const std::string& checkId) { checkId_ = checkId; }
std::vector<std::int32_t> CheckBase::getEventsOfInterest() const { return {}; }
std::vector<std::int32_t> CheckBase::getBlocksOfInterest() const { return {}; }
std::vector<std::string> CheckBase::getModelParamsOfInterest() const { return {}; }
CheckHelpPtr CheckBase::getHelp(resultdetail::ResultDetailPtr) { return nullptr; }
vksvDiagnostic CheckBase::getDiagnostic(resultdetail::ResultDetailPtr) { return nullptr; }
void CheckBase::readCustomization(vkcheck::config::CONFIGTYPE type) { setScopeSettings(type); }
bool CheckBase::isRunCheckOnCompileFailed() const { return false; }
void CheckBase::setIsPostCompile(bool postCompile) { postCompile_ = postCompile; }
bool CheckBase::isPostCompileCheck() const { return postCompile_; }
bool CheckBase::isEditTimeCheck() const { return true; }
bool CheckBase::canRunonModelsWithVariantSubsystem() const { return true; }
std::vector<std::shared_ptr<CheckBase>> CheckBase::getChecks(vkcheck::config::CONFIGTYPE) { return {}; }
bool CheckBase::fix(resultdetail::ResultDetailPtr) { return false; }
bool CheckBase::isCheckDisabledIftimeout() const { return false; }

namespace {

/// The scope exclusions of each check ID, built once per configuration and
/// then shared, read-only, by every check of that ID, its sub-checks and
/// their clones on every thread: a check is constructed and customised
/// several times while a run prepares, and a set of 10^4 paths is not cheap.
template <class Set>
class ExclusionCache {
public:
    using Owner = std::shared_ptr<const vkcheck::config::Configuration>;

    std::shared_ptr<const Set> get(const Owner& configuration, const std::vector<std::string>& paths) {
        if (auto set = find(configuration, paths)) return set;
        return keep(configuration, paths, std::make_shared<const Set>(paths));  // built outside the lock
    }

private:
    struct Entry {
        std::weak_ptr<const vkcheck::config::Configuration> owner;
        std::shared_ptr<const Set> set;
    };
    static bool sameOwner(const std::weak_ptr<const vkcheck::config::Configuration>& owner, const Owner& configuration) {
        return !owner.expired() && !owner.owner_before(configuration) && !configuration.owner_before(owner);
    }

    // Keyed by the list itself and checked against its owner, so a
    // configuration replaced by another (even at the same address) is never
    // answered from the old one's entry.
    std::shared_ptr<const Set> find(const Owner& configuration, const std::vector<std::string>& paths) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(&paths);
        return found != entries_.end() && sameOwner(found->second.owner, configuration) ? found->second.set : nullptr;
    }

    /// The set kept for the list: `set`, or the one another thread kept first.
    std::shared_ptr<const Set> keep(const Owner& configuration, const std::vector<std::string>& paths,
                                    std::shared_ptr<const Set> set) {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = entries_.find(&paths);
        if (found != entries_.end() && sameOwner(found->second.owner, configuration)) return found->second.set;
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.owner.expired() ? entries_.erase(it) : std::next(it);
        entries_[&paths] = Entry{configuration, set};
        return set;
    }

    std::mutex mutex_;
    std::map<const std::vector<std::string>*, Entry> entries_;
};

/// A check whose scope settings are all it reads: it builds a check ID's
/// set ahead of the real checks, which then find it in the cache.
class ScopeReader final : public CheckBase {
public:
    using CheckBase::CheckBase;
    void read(vkcheck::config::CONFIGTYPE type) { setScopeSettings(type); }
    CheckBase* clone() const override { return new ScopeReader(*this); }
    bool checkBlock(std::shared_ptr<CheckService>, const VKBlock*) override { return false; }
    std::int32_t getCheckKind() const override { return 0; }
    std::u16string getDiagnosticJSON(resultdetail::ResultDetailPtr) override { return {}; }
};

}  // namespace

void CheckBase::setScopeSettings(vkcheck::config::CONFIGTYPE type) {
    static auto& cache = *new ExclusionCache<ScopeExclusions>;  // never destroyed, as the runtime's services
    const std::shared_ptr<const vkcheck::config::Configuration> configuration =
        vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
    const std::vector<std::string>& exclusions = configuration->scopeExclusions(checkId_);
    if (exclusions.empty()) scopeExclusions_.reset();
    else scopeExclusions_ = cache.get(configuration, exclusions);
}

bool CheckBase::doBlockAndCheckScopeSettingsMatch(const VKBlock* block) const {
    kxhost::CheckProbe::getInstance().scopeTested(*this, block);
    if (!scopeExclusions_ || !block) return true;
    // The test compares the block's full path, read through its ancestors' names.
    kxhost::detail::noteQuery(block, kxhost::BlockQuery::FullPath);
    const kxhost::detail::QuerySilence quiet;
    return !scopeExclusions_->covers(*block);
}

bool CheckBase::isSubsystem(const VKBlock* block) const { return block && block->isSubsystemBlock(); }
bool CheckBase::isVirtualSubsystem(const VKBlock* block) const { return block && block->isVirtualSubsystemBlock(); }
bool CheckBase::isTesselFunction(const VKBlock* block) const { return block && block->isFunctionBlock(); }

namespace {

struct HandleOf {
    double operator()(double value) const { return value; }
    double operator()(const std::u16string& text) const {
        const std::string narrow = fl::i18n::to_string(text);
        const char* first = narrow.data();
        const char* last = first + narrow.size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        if (first == last || result.ec != std::errc() || result.ptr != last)
            throw kxhost::HostError("the record's data '" + narrow + "' is not a block handle",
                                    "kxhost:result:noHandle");
        return value;
    }
};

}  // namespace

double CheckBase::getHandle(const resultdetail::DataDefault& data) const {
    return boost::apply_visitor(HandleOf{}, data);
}

}  // namespace edittimecheck

namespace kxhost {

void prepareScopeExclusions(unsigned jobs) {
    // Only a head start: whatever fails here fails again, and is told, where a check reads its settings.
    std::vector<std::pair<vkcheck::config::CONFIGTYPE, std::string>> lists;
    try {
        auto& manager = vkcheck::config::ConfigurationManager::getInstance(false);
        for (const auto type : manager.configurationTypes()) {
            const auto code = static_cast<vkcheck::config::CONFIGTYPE>(type);
            const std::shared_ptr<const vkcheck::config::Configuration> configuration = manager.getConfiguration(code);
            for (const std::string& checkId : configuration->checkIds())
                if (!configuration->scopeExclusions(checkId).empty()) lists.emplace_back(code, checkId);
        }
    } catch (...) {
        return;
    }
    parallelFor(lists.size(), jobs, [&](std::size_t i, unsigned) {
        try {
            edittimecheck::ScopeReader(lists[i].second).read(lists[i].first);
        } catch (...) {
        }
    });
}

}  // namespace kxhost
