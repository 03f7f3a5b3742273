#pragma once

// Watches the queries made of blocks: which block was asked what. A test puts
// a watcher in place around the calls it makes to a check and learns which
// properties of which block the check read; nothing is watched otherwise.

#include <optional>
#include <string_view>

#include "hostapi/Export.hpp"
#include "vkobject/VKBlock.hpp"

namespace kxhost {

using BlockQuery = vkobject::BlockQuery;

/// The name of a query as docs/serve.md writes it ("name", "textParams", …).
KXHOST_API const char* blockQueryName(BlockQuery query);
KXHOST_API std::optional<BlockQuery> blockQueryByName(std::string_view name);
inline constexpr unsigned kBlockQueryCount = static_cast<unsigned>(BlockQuery::Port) + 1;

/// Puts a watcher in place for the scope's lifetime; the previous one comes back after.
class KXHOST_API ScopedBlockQueryWatch {
public:
    using Watcher = void (*)(const VKBlock* block, BlockQuery query);
    explicit ScopedBlockQueryWatch(Watcher watcher);
    ~ScopedBlockQueryWatch();
    ScopedBlockQueryWatch(const ScopedBlockQueryWatch&) = delete;
    ScopedBlockQueryWatch& operator=(const ScopedBlockQueryWatch&) = delete;

private:
    Watcher previous_;
};

namespace detail {
using vkobject::detail::noteQuery;

/// Holds the watcher off while the runtime itself reads what one query
/// stands for (the scope test walks the ancestors' names for the full path).
/// Touches the watcher only when there is one, so walks on several threads
/// without a watcher share nothing here.
class QuerySilence {
public:
    QuerySilence() : held_(vkobject::detail::blockQueryWatcher) {
        if (held_) vkobject::detail::blockQueryWatcher = nullptr;
    }
    ~QuerySilence() {
        if (held_) vkobject::detail::blockQueryWatcher = held_;
    }
    QuerySilence(const QuerySilence&) = delete;
    QuerySilence& operator=(const QuerySilence&) = delete;

private:
    void (*held_)(const VKBlock*, BlockQuery);
};
}  // namespace detail

}  // namespace kxhost
