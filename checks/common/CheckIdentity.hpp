#pragma once

// What every check of the plug-in implements the same way: its kind, its
// clone, and for registered checks the help record. A concrete check names
// itself as Derived and its direct base as Base:
//
//   class JC_0081 final : public RegisteredCheck<JC_0081, CheckWithMessages> { … };
//
// Registered checks declare `static constexpr char kHelpTitleId[]`.

#include <cstdint>
#include <string>

#include "edittimecheck/CheckBase.hpp"
#include "edittimecheck/CheckHelp.hpp"

// vkcheck_stelm: the namespace that the host's interface names for the
// plug-in's checks. Every check class and what the checks share live in it;
// the component class (plugin/) stands outside.
namespace vkcheck_stelm {

inline constexpr std::int32_t kCheckKind = 3;
inline constexpr char kHelpScopeId[] = "pv.kx.orvik";
/// The configuration type that constructors read.
inline constexpr vkcheck::config::CONFIGTYPE kDefaultConfigType = vkcheck::config::CONFIGTYPE{0};

/// A new help record in the plug-in's help scope.
edittimecheck::CheckHelpPtr makeCheckHelp(std::string titleId);

/// clone and getCheckKind for the concrete class Derived.
template <class Derived, class Base>
class Check : public Base {
public:
    using Base::Base;

    edittimecheck::CheckBase* clone() const override {
        return new Derived(static_cast<const Derived&>(*this));
    }
    std::int32_t getCheckKind() const override { return kCheckKind; }
};

/// A check that the plug-in registers: it also answers getHelp.
template <class Derived, class Base>
class RegisteredCheck : public Check<Derived, Base> {
public:
    using Check<Derived, Base>::Check;

    edittimecheck::CheckHelpPtr getHelp(resultdetail::ResultDetailPtr /*result*/) override {
        return makeCheckHelp(Derived::kHelpTitleId);
    }
};

}  // namespace vkcheck_stelm
