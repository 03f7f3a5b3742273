#pragma once

// The model file format as one table per object: each member's name, what it
// holds, whether a block must have it and when it is written, and the field
// of a BlockRecord it fills. The model reader and the model writer both walk
// these tables, so the two cannot disagree on a member.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "kxhost/ModelWriter.hpp"

namespace kxhost::detail {

/// What a member holds: a scalar, or the object or list the reader enters.
enum class Expect : std::uint8_t {
    Any, Text, Bool, Int, ModelObject, BlocksList, BlockObject, ParamsObject, IntParamsObject, IntList,
    GraphicsObject, PortObject
};

/// Whether an object must have the member, and when the writer writes it.
enum class Presence : std::uint8_t {
    Required,       // read: an object without it is refused; written always
    Always,         // read: optional; written always
    UnlessDefault,  // read: optional; written when not false, 0 or empty
    Flagged,        // read: optional, its `present` flag set when read; written when the flag is set
};

/// A member of an object of the format and the record field it fills (a
/// text, flag or number; none for objects and lists).
struct Member {
    std::string_view name;
    Expect expect;
    Presence presence = Presence::UnlessDefault;
    std::string BlockRecord::*text = nullptr;
    bool BlockRecord::*flag = nullptr;
    std::int32_t BlockRecord::*number = nullptr;
    bool BlockRecord::*present = nullptr;
};

constexpr Member text(std::string_view name, std::string BlockRecord::*field,
                      Presence presence = Presence::UnlessDefault) {
    return {name, Expect::Text, presence, field, nullptr, nullptr, nullptr};
}
constexpr Member text(std::string_view name, std::string BlockRecord::*field, bool BlockRecord::*present) {
    return {name, Expect::Text, Presence::Flagged, field, nullptr, nullptr, present};
}
constexpr Member flag(std::string_view name, bool BlockRecord::*field, Presence presence = Presence::UnlessDefault) {
    return {name, Expect::Bool, presence, nullptr, field, nullptr, nullptr};
}
constexpr Member flag(std::string_view name, bool BlockRecord::*field, bool BlockRecord::*present) {
    return {name, Expect::Bool, Presence::Flagged, nullptr, field, nullptr, present};
}
constexpr Member number(std::string_view name, std::int32_t BlockRecord::*field,
                        Presence presence = Presence::UnlessDefault) {
    return {name, Expect::Int, presence, nullptr, nullptr, field, nullptr};
}
constexpr Member nested(std::string_view name, Expect expect) { return {name, expect}; }
constexpr Member nested(std::string_view name, Expect expect, bool BlockRecord::*present) {
    return {name, expect, Presence::Flagged, nullptr, nullptr, nullptr, present};
}

// The order is the writer's. Required members first: a block missing several
// is reported by the first. The blocks inside come last: a writer that
// streams them writes them after the block's own members.
inline constexpr Member kModelMembers[] = {
    text("name", &BlockRecord::name, Presence::Required),
    nested("blocks", Expect::BlocksList),
};

inline constexpr Member kBlockMembers[] = {
    text("name", &BlockRecord::name, Presence::Required),
    text("type", &BlockRecord::typeName, Presence::Required),
    number("typeCode", &BlockRecord::typeCode, Presence::Required),
    flag("defaultName", &BlockRecord::defaultName),
    flag("subsystem", &BlockRecord::subsystem, &BlockRecord::subsystemGiven),
    flag("virtual", &BlockRecord::isVirtual),
    flag("function", &BlockRecord::function),
    flag("chart", &BlockRecord::chart),
    nested("params", Expect::ParamsObject),
    nested("intParams", Expect::IntParamsObject),
    nested("inputPortDataTypes", Expect::IntList, &BlockRecord::hasPortTypes),
    number("orientation", &BlockRecord::orientation),
    number("attributeCode", &BlockRecord::attributeCode),
    nested("graphics", Expect::GraphicsObject, &BlockRecord::hasGraphics),
    nested("port", Expect::PortObject, &BlockRecord::hasPort),
    nested("blocks", Expect::BlocksList),
};

inline constexpr Member kGraphicsMembers[] = {
    flag("showName", &BlockRecord::showName, Presence::Always),
    number("namePlacement", &BlockRecord::namePlacement, Presence::Always),
    text("maskType", &BlockRecord::maskType, &BlockRecord::hasMask),
};

inline constexpr Member kPortMembers[] = {
    flag("composite", &BlockRecord::composite, Presence::Always),
    text("portName", &BlockRecord::portName, Presence::Always),
    text("element", &BlockRecord::element, Presence::Always),
};

/// Where a reader looks a member up by name: open addressing on the name's
/// length and first letter, which tell the members of each table apart, so
/// a key costs one probe and one comparison.
struct MemberIndex {
    static constexpr std::size_t kSlots = 64;
    std::uint8_t slots[kSlots] = {};  // a member's position + 1; 0: free

    static constexpr std::size_t slotOf(std::string_view name) {
        return name.empty() ? 0 : (name.size() * 3 + static_cast<unsigned char>(name[0])) % kSlots;
    }
};

template <std::size_t N>
constexpr MemberIndex indexOf(const Member (&members)[N]) {
    static_assert(N < MemberIndex::kSlots / 2, "an index at most half full finds a name in a few probes");
    MemberIndex index;
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t slot = MemberIndex::slotOf(members[i].name);
        while (index.slots[slot]) slot = (slot + 1) % MemberIndex::kSlots;
        index.slots[slot] = static_cast<std::uint8_t>(i + 1);
    }
    return index;
}

/// The members of one kind of object. A block, its graphical record and its
/// port fill one record, so their members take separate bits of a reader's
/// set of members seen.
struct Table {
    const Member* begin;
    std::size_t size;
    unsigned firstBit;
    MemberIndex index;

    const Member* end() const { return begin + size; }
    std::uint32_t bit(const Member* member) const {
        return 1u << (firstBit + static_cast<unsigned>(member - begin));
    }
    /// The member of that name, or null.
    const Member* find(std::string_view name) const {
        for (std::size_t slot = MemberIndex::slotOf(name); index.slots[slot];
             slot = (slot + 1) % MemberIndex::kSlots) {
            const Member* member = begin + (index.slots[slot] - 1);
            if (member->name == name) return member;
        }
        return nullptr;
    }
};

inline constexpr Table kModelTable{kModelMembers, std::size(kModelMembers), 0, indexOf(kModelMembers)};
inline constexpr Table kBlockTable{kBlockMembers, std::size(kBlockMembers), 0, indexOf(kBlockMembers)};
inline constexpr Table kGraphicsTable{kGraphicsMembers, std::size(kGraphicsMembers),
                                      kBlockTable.firstBit + kBlockTable.size, indexOf(kGraphicsMembers)};
inline constexpr Table kPortTable{kPortMembers, std::size(kPortMembers), kGraphicsTable.firstBit + kGraphicsTable.size,
                                  indexOf(kPortMembers)};
static_assert(kPortTable.firstBit + kPortTable.size <= 32, "the members of a block take one bit each of a set seen");
static_assert(kModelMembers[std::size(kModelMembers) - 1].expect == Expect::BlocksList &&
                  kBlockMembers[std::size(kBlockMembers) - 1].expect == Expect::BlocksList,
              "the writer streams the blocks inside after the other members");

}  // namespace kxhost::detail
