/*
 * Converts block queries to and from their names and swaps the watcher of block queries for the
 * length of a scope.
 */
#include "kxhost/BlockQueryProbe.hpp"

namespace kxhost {

namespace {
// In the enumerators' order, since a query's value is its index here.
constexpr const char* kNames[kBlockQueryCount] = {
    "handle", "intParams", "type", "name", "compiledTypes", "graphics", "entry", "orientation", "fullPath",
    "parent", "children", "defaultName", "flags", "insideChart", "textParams", "port"};
}  // namespace

const char* blockQueryName(BlockQuery query) {
    const auto index = static_cast<unsigned>(query);
    return index < kBlockQueryCount ? kNames[index] : "?";
}

std::optional<BlockQuery> blockQueryByName(std::string_view name) {
    for (unsigned i = 0; i < kBlockQueryCount; ++i)
        if (name == kNames[i]) return static_cast<BlockQuery>(i);
    return std::nullopt;
}

ScopedBlockQueryWatch::ScopedBlockQueryWatch(Watcher watcher) : previous_(vkobject::detail::blockQueryWatcher) {
    vkobject::detail::blockQueryWatcher = watcher;
}

// Nested watches must end innermost first, or an ended one's watcher comes back.
ScopedBlockQueryWatch::~ScopedBlockQueryWatch() { vkobject::detail::blockQueryWatcher = previous_; }

}  // namespace kxhost
