#pragma once

// Entry points of the real-time sanitizer's runtime. They resolve only in a build that links that
// runtime; everywhere else they stay null.
extern "C" void __rtsan_realtime_enter() __attribute__ ((weak));
extern "C" void __rtsan_realtime_exit() __attribute__ ((weak));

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
} // namespace corvane
