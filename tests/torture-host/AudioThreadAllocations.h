#pragma once

#include <cstdint>

namespace corvane::torture
{
/** Counts heap allocations and releases made by a thread while it is inside the plug-in's audio
    callback, whichever module makes them: the plug-in library's calls reach this program's
    allocator entry points. */
class AudioThreadAllocations
{
public:
    /** Marks the calling thread as inside the audio callback for the lifetime of the object. */
    class ScopedAudioCallback
    {
    public:
        ScopedAudioCallback() noexcept;
        ~ScopedAudioCallback();

        ScopedAudioCallback (const ScopedAudioCallback&) = delete;
        ScopedAudioCallback& operator= (const ScopedAudioCallback&) = delete;
    };

    /** Allocations and releases counted so far. */
    static std::uint64_t count() noexcept;

    /** How the allocations are observed in this build, or null where they are not counted. */
    static const char* method() noexcept;
};
} // namespace corvane::torture
