#include "kxhost/ModelComparison.hpp"

#include <vector>

#include "BlockAccess_p.hpp"

namespace kxhost {

namespace {

using RA = VKBlock::RuntimeAccess;

/// The runtime's accessors write; reads through them note no query of a check.
template <class T>
T& mut(const T& object) {
    return const_cast<T&>(object);
}

bool sameGraphics(const VKGraphicalRecord* a, const VKGraphicalRecord* b) {
    if (!a || !b) return !a && !b;
    if (a->showName != b->showName || a->namePlacement != b->namePlacement) return false;
    if (!a->mask || !b->mask) return !a->mask && !b->mask;
    return a->mask->getMaskType() == b->mask->getMaskType();
}

bool samePort(const VKBlock& a, const VKBlock& b) {
    const auto* x = dynamic_cast<const NumberedPortBlock*>(&a);
    const auto* y = dynamic_cast<const NumberedPortBlock*>(&b);
    if (!x || !y) return !x && !y;
    return RA::composite(mut(*x)) == RA::composite(mut(*y)) && RA::portName(mut(*x)) == RA::portName(mut(*y)) &&
           RA::element(mut(*x)) == RA::element(mut(*y));
}

bool sameShape(const VKBlock& a, const VKBlock& b) {
    const auto& x = RA::children(mut(a));
    const auto& y = RA::children(mut(b));
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameShape(*x[i], *y[i])) return false;
    return true;
}

void copySpans(const VKBlock& to, const VKBlock& from) {
    RA::nameBegin(mut(to)) = RA::nameBegin(from);
    RA::nameEnd(mut(to)) = RA::nameEnd(from);
    const auto& x = RA::children(mut(to));
    const auto& y = RA::children(mut(from));
    for (std::size_t i = 0; i < x.size(); ++i) copySpans(*x[i], *y[i]);
}

}  // namespace

bool sameOwnFields(const VKBlock& a, const VKBlock& b) noexcept {
    const VKBlockType* x = RA::type(mut(a));
    const VKBlockType* y = RA::type(mut(b));
    if (x->typeCode != y->typeCode || x->typeName.str() != y->typeName.str()) return false;
    if (RA::defaultName(mut(a)) != RA::defaultName(mut(b)) || RA::subsystem(mut(a)) != RA::subsystem(mut(b)) ||
        RA::isVirtual(mut(a)) != RA::isVirtual(mut(b)) || RA::function(mut(a)) != RA::function(mut(b)) ||
        RA::chart(mut(a)) != RA::chart(mut(b)) || RA::orientation(mut(a)) != RA::orientation(mut(b)) ||
        RA::entry(mut(a)).attributeCode != RA::entry(mut(b)).attributeCode)
        return false;
    if (RA::params(mut(a)) != RA::params(mut(b)) || RA::intParams(mut(a)) != RA::intParams(mut(b))) return false;
    const VKCompBlock* ca = RA::compBlock(mut(a)).get();
    const VKCompBlock* cb = RA::compBlock(mut(b)).get();
    if ((ca == nullptr) != (cb == nullptr) || (ca && ca->inputPortDataTypes() != cb->inputPortDataTypes()))
        return false;
    return sameGraphics(RA::graphics(mut(a)).get(), RA::graphics(mut(b)).get()) && samePort(a, b);
}

bool adoptNameSpans(const Model& model, const Model& parsed) noexcept {
    const auto& x = model.blocks();
    const auto& y = parsed.blocks();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameShape(*x[i], *y[i])) return false;
    for (std::size_t i = 0; i < x.size(); ++i) copySpans(*x[i], *y[i]);
    return true;
}

}  // namespace kxhost
