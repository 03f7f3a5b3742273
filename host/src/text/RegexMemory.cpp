// The backtracking memory of Boost.Regex's matcher, kept per thread.
//
// The library's non-recursive matcher takes one block of BOOST_REGEX_BLOCKSIZE
// bytes for every search and gives it back at the end, through a cache of a
// few atomic slots shared by the whole process. The walk searches names on
// every thread for every block, so those slots' cache lines travel between
// all the cores on each search: at 15 threads that was a tenth of the walk's
// time. Linked into a library, these definitions take the place of the
// library's for the searches compiled into it (the target's hidden visibility
// keeps them from reaching anyone else); the blocks come from and go to
// operator new and delete as the library's do, so a block may move between
// the two caches either way.
//
// Boost 1.76 and later keep the matcher in the headers with an inline cache,
// so there is nothing to take the place of.

#include <boost/version.hpp>

#if BOOST_VERSION < 107600

#include <cstddef>
#include <new>

#include <boost/regex/config.hpp>

#ifdef BOOST_REGEX_NON_RECURSIVE

namespace boost::BOOST_REGEX_DETAIL_NS {

namespace {

/// The blocks one thread has given back, to give out again. A search holds
/// one, a search that backtracks far holds more for a while.
class ThreadBlocks {
public:
    ThreadBlocks() = default;
    ThreadBlocks(const ThreadBlocks&) = delete;
    ThreadBlocks& operator=(const ThreadBlocks&) = delete;
    ~ThreadBlocks() {
        while (count_ > 0) ::operator delete(blocks_[--count_]);
        gone = true;
    }

    void* take() { return count_ > 0 ? blocks_[--count_] : ::operator new(BOOST_REGEX_BLOCKSIZE); }

    void give(void* block) {
        if (count_ < kKept) blocks_[count_++] = block;
        else ::operator delete(block);
    }

    /// The thread's cache is destroyed (a search from a later destructor of
    /// the thread goes to the allocator directly).
    static thread_local bool gone;

private:
    static constexpr std::size_t kKept = 8;
    void* blocks_[kKept] = {};
    std::size_t count_ = 0;
};

thread_local bool ThreadBlocks::gone = false;
thread_local ThreadBlocks threadBlocks;

}  // namespace

void* BOOST_REGEX_CALL get_mem_block() {
    return ThreadBlocks::gone ? ::operator new(BOOST_REGEX_BLOCKSIZE) : threadBlocks.take();
}

void BOOST_REGEX_CALL put_mem_block(void* block) {
    if (ThreadBlocks::gone) ::operator delete(block);
    else threadBlocks.give(block);
}

}  // namespace boost::BOOST_REGEX_DETAIL_NS

#endif  // BOOST_REGEX_NON_RECURSIVE
#endif  // BOOST_VERSION < 107600
