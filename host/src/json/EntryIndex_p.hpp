#pragma once

// Finds an entry of a block's parameter list by its key. The lists keep the
// file's order (the writer gives it back) and a file may hold any number of
// entries: searching them in turn for each new one would make reading or
// editing a long list quadratic.

#include <cstddef>
#include <functional>
#include <limits>
#include <type_traits>
#include <unordered_set>

namespace kxhost::detail {

/// An index of one list of (key, value) pairs, bound to that list: short lists
/// are searched in turn, a long one through a hash of its positions. The
/// caller says how the list changed; a change the index cannot follow (an
/// entry erased before the end) is `forget`. After that the list is searched
/// in turn a few times before the hash is built again, so that a run of
/// erasures, each of which moves the entries after it anyway, does not pay
/// for a hash each time.
template <class Entries>
class EntryIndex {
public:
    using Key = std::remove_const_t<typename Entries::value_type::first_type>;
    static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

    EntryIndex() : positions_(0, Hash{this}, Same{this}) {}
    EntryIndex(const EntryIndex&) = delete;  // the hash refers to this object
    EntryIndex& operator=(const EntryIndex&) = delete;

    /// Indexes `entries` from now on, forgetting the list indexed before.
    void bind(const Entries& entries) {
        forget();
        entries_ = &entries;
    }

    /// The position of the entry with that key, or npos.
    std::size_t find(const Key& key) {
        const Entries& entries = *entries_;
        if (positions_.empty() && (entries.size() < kHashedFrom || scans_ < kScansBeforeHashing)) {
            if (entries.size() >= kHashedFrom) ++scans_;
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].first == key) return i;
            return npos;
        }
        if (positions_.empty()) {
            positions_.reserve(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) positions_.insert(i);
        }
        probe_ = &key;
        const auto found = positions_.find(kProbe);
        probe_ = nullptr;
        return found == positions_.end() ? npos : *found;
    }

    /// The list gained an entry at its end.
    void appended() {
        if (!positions_.empty()) positions_.insert(entries_->size() - 1);
    }

    /// The list changed otherwise; the next find looks at it afresh.
    void forget() {
        // A fresh table: clearing one keeps its buckets, and each reuse would cost the longest list seen.
        if (!positions_.empty()) positions_ = Positions(0, Hash{this}, Same{this});
        scans_ = 0;
    }

private:
    /// Lists at least this long are looked up through the hash, once searched in turn this many times.
    static constexpr std::size_t kHashedFrom = 16;
    static constexpr std::size_t kScansBeforeHashing = 4;
    /// The position that stands for the key being looked up.
    static constexpr std::size_t kProbe = npos;

    const Key& keyAt(std::size_t position) const { return position == kProbe ? *probe_ : (*entries_)[position].first; }

    struct Hash {
        const EntryIndex* index;
        std::size_t operator()(std::size_t position) const { return std::hash<Key>()(index->keyAt(position)); }
    };
    struct Same {
        const EntryIndex* index;
        bool operator()(std::size_t a, std::size_t b) const { return index->keyAt(a) == index->keyAt(b); }
    };
    using Positions = std::unordered_set<std::size_t, Hash, Same>;

    const Entries* entries_ = nullptr;
    const Key* probe_ = nullptr;
    std::size_t scans_ = 0;  // of the long list since the hash was dropped
    Positions positions_;
};

}  // namespace kxhost::detail
