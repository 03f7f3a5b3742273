// The edit-time check framework: the check base, the check manager, the
// check service and the result collection.

#include <charconv>
#include <string>

#include "Internal.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "edittimecheck/CheckService.hpp"
#include "edittimecheck/CheckUtilities.hpp"
#include "edittimecheck/ResultCollection.hpp"
#include "kxhost/CheckProbe.hpp"
#include "kxhost/HostError.hpp"
#include "text/Text.hpp"

namespace edittimecheck {

// --- CheckBase ---

CheckBase::CheckBase(std::string checkId) : checkId_(std::move(checkId)) {}
// The copy shares the exclusion list with the original. That holds up because the list is const
// and setScopeSettings replaces the pointer rather than changing the list.
CheckBase::CheckBase(const CheckBase& other) = default;
CheckBase::~CheckBase() = default;

// True lets the walk hand the block's children to this check and later call
// blockFinishedVisitingChildren; an override that returns false gets neither for this block.
bool CheckBase::blockExamine(const VKBlock*) { return true; }
void CheckBase::blockFinishedVisitingChildren(const VKBlock*) {}
void CheckBase::finishedTraversal() {}
void CheckBase::setCheckId(const std::string& checkId) { checkId_ = checkId; }
std::vector<std::int32_t> CheckBase::getEventsOfInterest() const { return {}; }
std::vector<std::int32_t> CheckBase::getBlocksOfInterest() const { return {}; }
std::vector<std::string> CheckBase::getModelParamsOfInterest() const { return {}; }
CheckHelpPtr CheckBase::getHelp(resultdetail::ResultDetailPtr) { return nullptr; }
vksvDiagnostic CheckBase::getDiagnostic(resultdetail::ResultDetailPtr) { return nullptr; }
// CheckSession calls this before getChecks and getBlocksOfInterest, so an override can load
// settings that those two answers depend on.
void CheckBase::readCustomization(vkcheck::config::CONFIGTYPE type) { setScopeSettings(type); }
bool CheckBase::isRunCheckOnCompileFailed() const { return false; }
void CheckBase::setIsPostCompile(bool postCompile) { postCompile_ = postCompile; }
bool CheckBase::isPostCompileCheck() const { return postCompile_; }
bool CheckBase::isEditTimeCheck() const { return true; }
bool CheckBase::canRunonModelsWithVariantSubsystem() const { return true; }
// An empty list means the check is walked itself; otherwise the session walks the returned
// sub-checks in its place.
std::vector<std::shared_ptr<CheckBase>> CheckBase::getChecks(vkcheck::config::CONFIGTYPE) { return {}; }
bool CheckBase::fix(resultdetail::ResultDetailPtr) { return false; }
bool CheckBase::isCheckDisabledIftimeout() const { return false; }

void CheckBase::setScopeSettings(vkcheck::config::CONFIGTYPE type) {
    auto configuration = vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
    // Looked up by the current checkId_, so the ID has to be set before the settings are read.
    const std::vector<std::string>& exclusions = configuration->scopeExclusions(checkId_);
    if (exclusions.empty()) scopeExclusions_.reset();
    else scopeExclusions_ = std::make_shared<const std::vector<std::string>>(exclusions);
}

// Answers true when the block is in scope, that is, when no excluded path equals its path or is an
// ancestor of it. A null block counts as in scope.
bool CheckBase::doBlockAndCheckScopeSettingsMatch(const VKBlock* block) const {
    kxhost::CheckProbe::getInstance().scopeTested(*this, block);
    if (!scopeExclusions_ || !block) return true;
    // Built once before the loop, because fullPath joins the names of the whole parent chain on
    // each call.
    const std::string& path = block->fullPath();
    for (const std::string& excluded : *scopeExclusions_) {
        if (path.size() < excluded.size() || path.compare(0, excluded.size(), excluded) != 0) continue;
        // A common prefix is not enough; it has to end at a path separator. With "m/Sub" excluded
        // (5 characters), "m/Sub/Gain" has '/' at index 5 and is out of scope, while "m/Subway"
        // has 'w' there and stays in. The size test comes first so that equal paths match without
        // looking at a next character.
        if (path.size() == excluded.size() || path[excluded.size()] == '/') return false;
    }
    return true;
}

// Null is allowed here and in the two tests below, and gives false.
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
        // from_chars ignores the locale, so the decimal separator is a point on every machine. It
        // reports failure through result and does not throw, which is why the result is checked
        // next.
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

// --- CheckUtilities ---

bool CheckUtilities::isDefaultBlockName(const VKBlock* block) const { return block && block->hasDefaultName(); }

// --- ResultCollection and CheckService ---

ResultCollection::~ResultCollection() = default;

// Stores the record with its check type and the current producer_, which the session's walk sets
// before each checkBlock call to know whose record it is. Entries stay in the order they were
// added.
void ResultCollection::addToResultCollection(resultdetail::ResultDetailPtr result, std::int32_t checkType) {
    // Refusing null here lets readers of the entries, such as CheckSession::walk, use entry.result
    // without testing it.
    if (!result) throw kxhost::HostError("no result record given", "kxhost:result:null");
    entries_.push_back(Entry{std::move(result), checkType, producer_});
}

CheckService::CheckService(std::shared_ptr<ResultCollection> violations) : violations_(std::move(violations)) {
    // A service given no collection makes its own, so violations_ is not null once construction is
    // done.
    if (!violations_) violations_ = std::make_shared<ResultCollection>();
}
CheckService::~CheckService() = default;

// --- CheckManager ---

CheckManager::~CheckManager() = default;

// Returns a plain reference that does not own the manager, so fetch it anew after replaceInstance
// instead of keeping it.
CheckManager& CheckManager::getInstance() { return kxhost::detail::ReplaceableInstance<CheckManager>::get(); }

std::shared_ptr<CheckManager> CheckManager::replaceInstance(std::shared_ptr<CheckManager> manager) {
    return kxhost::detail::ReplaceableInstance<CheckManager>::replace(std::move(manager));
}

// A null check is refused and not stored. A check whose ID is already registered is still added,
// and the status only reports it, so registrations_ may hold several checks with one ID.
RegistrationStatus CheckManager::registerCheck(std::shared_ptr<CheckBase> check, std::string group) {
    if (!check) return RegistrationStatus::Refused;
    bool duplicate = false;
    // The search has to finish before push_back: afterwards the new entry would match its own ID,
    // and check would be empty from the move.
    for (const Registration& registration : registrations_) {
        if (registration.check->getCheckId() == check->getCheckId()) {
            duplicate = true;
            break;
        }
    }
    registrations_.push_back(Registration{std::move(check), std::move(group)});
    return duplicate ? RegistrationStatus::DuplicateCheckId : RegistrationStatus::Success;
}

}  // namespace edittimecheck

namespace kxhost {

CheckProbe::~CheckProbe() = default;

// Shares its replaceable holder template with CheckManager, but with its own instance per type, so
// replacing one leaves the other in place.
CheckProbe& CheckProbe::getInstance() { return detail::ReplaceableInstance<CheckProbe>::get(); }

std::shared_ptr<CheckProbe> CheckProbe::replaceInstance(std::shared_ptr<CheckProbe> probe) {
    return detail::ReplaceableInstance<CheckProbe>::replace(std::move(probe));
}

}  // namespace kxhost
