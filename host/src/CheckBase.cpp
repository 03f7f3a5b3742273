// The base of every edit-time check: the host's defaults and the scope settings.

#include <charconv>
#include <string>

#include "PathPrefixSet_p.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "kxhost/BlockQueryProbe.hpp"
#include "kxhost/CheckProbe.hpp"
#include "kxhost/HostError.hpp"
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
// Leaves scopeExclusions_ alone: the exclusions loaded for the former ID stay in force until
// setScopeSettings runs again.
void CheckBase::setCheckId(const std::string& checkId) { checkId_ = checkId; }
std::vector<std::int32_t> CheckBase::getEventsOfInterest() const { return {}; }
// An empty list means every block type, as Walker::interested reads it in the session.
std::vector<std::int32_t> CheckBase::getBlocksOfInterest() const { return {}; }
std::vector<std::string> CheckBase::getModelParamsOfInterest() const { return {}; }
// Null makes the session ask the registered parent for help when this check is a sub-check.
CheckHelpPtr CheckBase::getHelp(resultdetail::ResultDetailPtr) { return nullptr; }
vksvDiagnostic CheckBase::getDiagnostic(resultdetail::ResultDetailPtr) { return nullptr; }
// An override has to call setScopeSettings itself, or the exclusions of that configuration type
// are not loaded.
void CheckBase::readCustomization(vkcheck::config::CONFIGTYPE type) { setScopeSettings(type); }
bool CheckBase::isRunCheckOnCompileFailed() const { return false; }
void CheckBase::setIsPostCompile(bool postCompile) { postCompile_ = postCompile; }
bool CheckBase::isPostCompileCheck() const { return postCompile_; }
bool CheckBase::isEditTimeCheck() const { return true; }
bool CheckBase::canRunonModelsWithVariantSubsystem() const { return true; }
std::vector<std::shared_ptr<CheckBase>> CheckBase::getChecks(vkcheck::config::CONFIGTYPE) { return {}; }
bool CheckBase::fix(resultdetail::ResultDetailPtr) { return false; }
bool CheckBase::isCheckDisabledIftimeout() const { return false; }

void CheckBase::setScopeSettings(vkcheck::config::CONFIGTYPE type) {
    // The local pointer keeps the configuration alive while exclusions, a reference into it, is
    // being read.
    auto configuration = vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
    const std::vector<std::string>& exclusions = configuration->scopeExclusions(checkId_);
    // A null pointer stands for no exclusions, which lets the scope test return early; the reset
    // also drops a set from an earlier call.
    if (exclusions.empty()) scopeExclusions_.reset();
    else scopeExclusions_ = std::make_shared<const ScopeExclusions>(exclusions);
}

bool CheckBase::doBlockAndCheckScopeSettingsMatch(const VKBlock* block) const {
    // Reported before the early return, so the probe also hears of tests with a null block or
    // without exclusions.
    kxhost::CheckProbe::getInstance().scopeTested(*this, block);
    if (!scopeExclusions_ || !block) return true;
    // The test compares the block's full path, read through its ancestors' names.
    kxhost::detail::noteQuery(block, kxhost::BlockQuery::FullPath);
    // Has to be a named local: a temporary would be gone before covers reads the names. The
    // FullPath note comes first and stands for that whole read.
    const kxhost::detail::QuerySilence quiet;
    // The answer is inverted: a covered block is out of scope and gives false.
    return !scopeExclusions_->covers(*block);
}

bool CheckBase::isSubsystem(const VKBlock* block) const { return block && block->isSubsystemBlock(); }
bool CheckBase::isVirtualSubsystem(const VKBlock* block) const { return block && block->isVirtualSubsystemBlock(); }
bool CheckBase::isTesselFunction(const VKBlock* block) const { return block && block->isFunctionBlock(); }

namespace {

struct HandleOf {
    double operator()(double value) const { return value; }
    // Turns a text into a handle, or throws HostError when the text is not exactly one number.
    // Spaces and tabs around it are trimmed first, since from_chars does not skip leading blanks:
    // " 12.5 " gives 12.5.
    double operator()(const std::u16string& text) const {
        const std::string narrow = fl::i18n::to_string(text);
        const char* first = narrow.data();
        const char* last = first + narrow.size();
        while (first < last && (*first == ' ' || *first == '\t')) ++first;
        while (last > first && (last[-1] == ' ' || last[-1] == '\t')) --last;
        double value = 0.0;
        const auto result = std::from_chars(first, last, value);
        // Success needs the whole text to be used up. For "12.5x" from_chars reads 12.5 but stops
        // at the x, so result.ptr differs from last and the text is refused; a text of blanks only
        // is empty after trimming and is refused too.
        if (first == last || result.ec != std::errc() || result.ptr != last)
            throw kxhost::HostError("the record's data '" + narrow + "' is not a block handle",
                                    "kxhost:result:noHandle");
        return value;
    }
};

}  // namespace

// Inverse of ResultDetail::getDataDefault; the visitor overload is picked by the type the variant
// holds.
double CheckBase::getHandle(const resultdetail::DataDefault& data) const {
    return boost::apply_visitor(HandleOf{}, data);
}

}  // namespace edittimecheck
