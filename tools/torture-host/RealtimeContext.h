#pragma once

// Entry points of the real-time sanitizer's runtime. They resolve only in a build that links that
// runtime; everywhere else they stay null.
extern "C" void __rtsan_realtime_enter() __attribute__ ((weak));
extern "C" void __rtsan_realtime_exit() __attribute__ ((weak));

#include <cstddef>
#include <link.h>

extern "C" void* __tls_get_addr (void*);

namespace corvane
{
/** Declares the enclosing scope a real-time context to the real-time sanitizer, which then
    reports every allocation, lock or blocking system call made inside it. Without the sanitizer
    it costs one comparison. */
class ScopedRealtimeContext
{
public:
    ScopedRealtimeContext() noexcept
    {
        if (__rtsan_realtime_enter != nullptr)
            __rtsan_realtime_enter();
    }

    ~ScopedRealtimeContext()
    {
        if (__rtsan_realtime_exit != nullptr)
            __rtsan_realtime_exit();
    }

    ScopedRealtimeContext (const ScopedRealtimeContext&) = delete;
    ScopedRealtimeContext& operator= (const ScopedRealtimeContext&) = delete;
};

/** Gives the calling thread its block of every loaded module's thread-local variables now, which
    the dynamic linker otherwise allocates on the thread's first use of one of them: call on the
    audio thread before its first audio callback. */
inline void claimThreadLocalStorage()
{
    dl_iterate_phdr ([] (dl_phdr_info* info, std::size_t, void*)
                     {
                         struct { unsigned long module, offset; } index { info->dlpi_tls_modid, 0 };

                         if (index.module != 0)
                             __tls_get_addr (&index);

                         return 0;
                     },
                     nullptr);
}
} // namespace corvane
