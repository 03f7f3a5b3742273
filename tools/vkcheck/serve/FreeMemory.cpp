#include "FreeMemory.hpp"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>

namespace vkcheck::serve {

void returnFreeMemory() noexcept {
    // Looked up rather than linked: the library serves tests and fuzzers on glibc's allocator too.
    using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);
    static const auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"));
    if (mallctl) {
        // MALLCTL_ARENAS_ALL: every arena's dirty and muzzy pages.
        mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace vkcheck::serve
