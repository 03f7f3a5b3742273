// A test bundle for the runner: its service registers three small checks.
//   kxtest.name       flags blocks whose name holds "bad" (with diagnostic and help)
//   kxtest.throwing   throws for blocks named "boom"; flags "plain" (no diagnostic, no help)
//   kxtest.composite  a composite whose sub-check kxtest_composite_a, enabled by the
//                     configuration, flags blocks named "twin" (help from its parent)

#include <boost/make_shared.hpp>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "DA/OnDemandService.hpp"
#include "checks/common/UniqueHandles.hpp"
#include "cppmicroservices/BundleInitialization.h"
#include "cppmicroservices/servicecomponent/detail/ComponentInstanceImpl.hpp"
#include "diagnostic/Diagnostic.hpp"
#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckHelp.hpp"
#include "edittimecheck/CheckManager.hpp"
#include "edittimecheck/CheckService.hpp"
#include "kxhost/HostDiagnostic.hpp"
#include "resultdetail/ResultDetail.hpp"
#include "text/Text.hpp"
#include "vkcheck/config/ConfigurationManager.hpp"

using cppmicroservices::service::component::detail::ComponentInstance;
using cppmicroservices::service::component::detail::ComponentInstanceImpl;
using edittimecheck::CheckBase;
using edittimecheck::CheckHelp;
using edittimecheck::CheckHelpPtr;
using edittimecheck::CheckService;
using resultdetail::ResultDetailPtr;

// CppMicroServices needs this macro once per bundle library, at global scope. It sets up the
// bundle's context for the framework.
CPPMICROSERVICES_INITIALIZE_BUNDLE

namespace kxtest {

// Gives the name as a narrow string, so the checks can compare it with plain literals. Every
// comparison below is case-sensitive.
std::string nameOf(const VKBlock* block) { return fl::i18n::to_string(block->getName().str()); }

// Files one violation under two IDs: the check's own and the result's. For CompositeRuleA these
// are kxtest.composite and kxtest_composite_a, so the result stays with the registered check while
// naming the rule that raised it. NameCheck builds its result itself because it also sets an
// algorithm ID.
void report(CheckService& service, const CheckBase& check, const std::string& resultId, const VKBlock* block,
            const std::u16string& what) {
    auto result = resultdetail::createResult(check.getCheckId(), resultId, 4, block->getHandle());
    result->setDescription(what);
    result->setStatus(u"Warning: " + what);
    result->setRecAction(u"Rename the block.");
    service.getViolationDB()->addToResultCollection(result, 0);
}

class NameCheck final : public CheckBase {
public:
    NameCheck() : CheckBase("kxtest.name") { firstHostFlag = true; }
    CheckBase* clone() const override { return new NameCheck(*this); }
    std::int32_t getCheckKind() const override { return 3; }

    // Matches "bad" anywhere in the name, so "badge" is flagged and "Bad" is not. Returns false
    // after a violation, while the other checks here return true even when they report one.
    bool checkBlock(std::shared_ptr<CheckService> service, const VKBlock* block) override {
        if (nameOf(block).find("bad") == std::string::npos) return true;
        auto result = resultdetail::createResult(getCheckId(), "kxtest_name", 4, block->getHandle());
        result->setDescription(u"The block name holds \"bad\".");
        result->setStatus(u"Warning: the name is bad.");
        result->setRecAction(u"Rename the block.");
        result->setCheckAlgoID(u"kxtest_name_algo");
        service->getViolationDB()->addToResultCollection(result, 0);
        return false;
    }

    // The text comes from the description set in checkBlock. UniqueDiagnostic owns the diagnostic
    // until the return, so the JSON is written while the object still exists.
    std::u16string getDiagnosticJSON(ResultDetailPtr result) override {
        vkcheck_stelm::UniqueDiagnostic diagnostic(kxhost::makeDiagnostic("Kxtest:runner:name", result->description()));
        return vksv::util::serializeDiagnosticToJSON(diagnostic.get());
    }

    CheckHelpPtr getHelp(ResultDetailPtr) override {
        return boost::make_shared<CheckHelp>("kxtest.scope", "kxtest.name.title");
    }
};

// Compares whole names, so "boom2" neither throws nor is flagged.
class ThrowingCheck final : public CheckBase {
public:
    ThrowingCheck() : CheckBase("kxtest.throwing") {}
    CheckBase* clone() const override { return new ThrowingCheck(*this); }
    std::int32_t getCheckKind() const override { return 3; }

    bool checkBlock(std::shared_ptr<CheckService> service, const VKBlock* block) override {
        const std::string name = nameOf(block);
        // Thrown before anything is added to the collection, so this check leaves no result of its
        // own for the block.
        if (name == "boom") throw std::runtime_error("cannot judge a block named boom");
        if (name == "plain") report(*service, *this, "kxtest_plain", block, u"The block is plain.");
        return true;
    }

    std::u16string getDiagnosticJSON(ResultDetailPtr) override { return {}; }
};

// Carries the parent's check ID and is told apart by subCheckId alone, which also serves as the
// result ID. It has no getHelp of its own, so a caller that wants the parent's help must ask
// CompositeCheck.
class CompositeRuleA final : public CheckBase {
public:
    CompositeRuleA() : CheckBase("kxtest.composite") { subCheckId = "kxtest_composite_a"; }
    CheckBase* clone() const override { return new CompositeRuleA(*this); }
    std::int32_t getCheckKind() const override { return 3; }

    bool checkBlock(std::shared_ptr<CheckService> service, const VKBlock* block) override {
        if (nameOf(block) == "twin") report(*service, *this, subCheckId, block, u"The block is a twin.");
        return true;
    }

    std::u16string getDiagnosticJSON(ResultDetailPtr) override { return {}; }
};

// Finds nothing itself: checkBlock passes every block, and the judging is left to the rules that
// getChecks hands out.
class CompositeCheck final : public CheckBase {
public:
    CompositeCheck() : CheckBase("kxtest.composite") {}
    CheckBase* clone() const override { return new CompositeCheck(*this); }
    std::int32_t getCheckKind() const override { return 3; }
    bool checkBlock(std::shared_ptr<CheckService>, const VKBlock*) override { return true; }
    std::u16string getDiagnosticJSON(ResultDetailPtr) override { return {}; }
    CheckHelpPtr getHelp(ResultDetailPtr) override {
        return boost::make_shared<CheckHelp>("kxtest.scope", "kxtest.composite.title");
    }

    // Builds the list anew from the configuration of the given type on each call. An empty list
    // means the rule is switched off.
    std::vector<std::shared_ptr<CheckBase>> getChecks(vkcheck::config::CONFIGTYPE type) override {
        // Held in a local because the value below is taken by reference and may point into it.
        const auto configuration = vkcheck::config::ConfigurationManager::getInstance(false).getConfiguration(type);
        const auto& value = configuration->getInputParameterByName(u"kxtest.composite", u"kxtest_composite_a");
        // The empty test must come first, since front() on an empty list is undefined. Only a
        // first value of exactly "true" enables the rule; "True" or "1" leaves it off.
        if (value.empty() || value.front() != u"true") return {};
        return {std::make_shared<CompositeRuleA>()};
    }
};

// Nothing is registered until runOnDemand is called. CompositeRuleA is left out on purpose of the
// calls, as it is reached through CompositeCheck::getChecks.
class RunnerService final : public DA::OnDemandService {
public:
    void runOnDemand() override {
        auto& manager = edittimecheck::CheckManager::getInstance();
        manager.registerCheck(std::make_shared<NameCheck>(), "kxtest");
        manager.registerCheck(std::make_shared<ThrowingCheck>(), "kxtest");
        manager.registerCheck(std::make_shared<CompositeCheck>(), "kxtest");
    }
};

}  // namespace kxtest

// The declarative services runtime looks this function up by name, built from NewInstance_ and the
// class name with "::" turned into "_", so renaming the class means renaming both functions. C
// linkage keeps the name unmangled. The tuple lists the interface the service is offered under. A
// failed allocation gives null instead of an exception.
extern "C" US_ABI_EXPORT ComponentInstance* NewInstance_kxtest_RunnerService() {
    return new (std::nothrow) ComponentInstanceImpl<kxtest::RunnerService, std::tuple<DA::OnDemandService>>();
}

// The counterpart of NewInstance: the instance is freed by the same library that allocated it.
extern "C" US_ABI_EXPORT void DeleteInstance_kxtest_RunnerService(ComponentInstance* instance) { delete instance; }
