#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <unistd.h>

namespace corvane::test
{
/** While it exists, the process may map at most `headroom` bytes more than it maps now: an
    allocation beyond that fails at once instead of taking the machine's memory. */
class ScopedAddressSpaceLimit
{
public:
    explicit ScopedAddressSpaceLimit (std::size_t headroom)
    {
        getrlimit (RLIMIT_AS, &previous);
        const rlimit limited { mappedBytes() + headroom, previous.rlim_max };
        applied = setrlimit (RLIMIT_AS, &limited) == 0;
    }

    ~ScopedAddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }

    ScopedAddressSpaceLimit (const ScopedAddressSpaceLimit&) = delete;
    ScopedAddressSpaceLimit& operator= (const ScopedAddressSpaceLimit&) = delete;

    bool isApplied() const noexcept { return applied; }

private:
    static rlim_t mappedBytes()
    {
        // The first field of statm is the size of every mapping, in pages.
        rlim_t pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        return pages * (rlim_t) sysconf (_SC_PAGESIZE);
    }

    rlimit previous {};
    bool applied = false;
};
} // namespace corvane::test
