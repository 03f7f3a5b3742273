/*
 * Compares blocks of two models field by field and carries name spans from a parsed model over to
 * a held one. sameOwnFields judges a single pair of blocks and leaves out their names, handles,
 * name spans and children, so whole trees are compared by pairing the blocks outside it.
 * adoptNameSpans walks both trees twice, first to match their shapes and then to copy, so a
 * mismatch leaves the held model as it was.
 */
#include "kxhost/ModelComparison.hpp"

#include <vector>

#include "BlockAccess_p.hpp"

namespace kxhost {

namespace {

using RA = VKBlock::RuntimeAccess;

bool sameGraphics(const VKGraphicalRecord* a, const VKGraphicalRecord* b) {
    if (!a || !b) return !a && !b;
    if (a->showName != b->showName || a->namePlacement != b->namePlacement) return false;
    if (!a->mask || !b->mask) return !a->mask && !b->mask;
    return a->mask->getMaskType() == b->mask->getMaskType();
}

// Two blocks that are both no NumberedPortBlock count as equal here; a port never equals a block
// of the other class.
bool samePort(const VKBlock& a, const VKBlock& b) {
    const auto* x = dynamic_cast<const NumberedPortBlock*>(&a);
    const auto* y = dynamic_cast<const NumberedPortBlock*>(&b);
    if (!x || !y) return !x && !y;
    return RA::composite(*x) == RA::composite(*y) && RA::portName(*x) == RA::portName(*y) &&
           RA::element(*x) == RA::element(*y);
}

// Shape means child counts only, level by level; names and types are not looked at.
bool sameShape(const VKBlock& a, const VKBlock& b) {
    const auto& x = RA::children(a);
    const auto& y = RA::children(b);
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!sameShape(*x[i], *y[i])) return false;
    return true;
}

/// A name span says where a block stands in a text, nothing a check reads:
/// the held model takes new ones as it stands.
void copySpans(const VKBlock& to, const VKBlock& from) {
    RA::nameBegin(const_cast<VKBlock&>(to)) = RA::nameBegin(from);
    RA::nameEnd(const_cast<VKBlock&>(to)) = RA::nameEnd(from);
    const auto& x = RA::children(to);
    const auto& y = RA::children(from);
    // The index runs over both child lists at once, so sameShape must have passed for this pair.
    for (std::size_t i = 0; i < x.size(); ++i) copySpans(*x[i], *y[i]);
}

}  // namespace

bool sameOwnFields(const VKBlock& a, const VKBlock& b) noexcept {
    const VKBlockType* x = RA::type(a);
    const VKBlockType* y = RA::type(b);
    // Types are compared by value because each model keeps its own VKBlockType objects.
    if (x->typeCode != y->typeCode || x->typeName.str() != y->typeName.str()) return false;
    if (RA::defaultName(a) != RA::defaultName(b) || RA::subsystem(a) != RA::subsystem(b) ||
        RA::isVirtual(a) != RA::isVirtual(b) || RA::function(a) != RA::function(b) ||
        RA::chart(a) != RA::chart(b) || RA::orientation(a) != RA::orientation(b) ||
        RA::entry(a).attributeCode != RA::entry(b).attributeCode)
        return false;
    if (RA::params(a) != RA::params(b) || RA::intParams(a) != RA::intParams(b)) return false;
    const VKCompBlock* ca = RA::compBlock(a);
    const VKCompBlock* cb = RA::compBlock(b);
    if ((ca == nullptr) != (cb == nullptr) || (ca && ca->inputPortDataTypes() != cb->inputPortDataTypes()))
        return false;
    return sameGraphics(RA::graphics(a), RA::graphics(b)) && samePort(a, b);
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
