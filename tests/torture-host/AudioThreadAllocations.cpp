#include "AudioThreadAllocations.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define CORVANE_SANITIZER_ALLOCATOR 1
 #endif
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define CORVANE_SANITIZER_ALLOCATOR 1
#endif

namespace
{
thread_local bool insideAudioCallback = false;
std::atomic<std::uint64_t> audioThreadAllocations { 0 };

[[maybe_unused]] inline void noteAllocatorCall() noexcept
{
    if (insideAudioCallback)
        audioThreadAllocations.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

#if CORVANE_SANITIZER_ALLOCATOR
// The sanitizer owns the allocator here; the normal and the real-time builds count.
namespace corvane::torture
{
const char* AudioThreadAllocations::method() noexcept { return nullptr; }
} // namespace corvane::torture

#elif CORVANE_REALTIME_SANITIZER_RUNTIME
// The real-time sanitizer intercepts malloc itself, so only the C++ allocation functions are
// replaced here; inside the plug-in's process call the sanitizer catches malloc as well.
void* operator new (std::size_t size)
{
    noteAllocatorCall();

    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocatorCall();
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept { return operator new (size, tag); }

void* operator new (std::size_t size, std::align_val_t alignment)
{
    noteAllocatorCall();
    const auto align = std::max (sizeof (void*), (std::size_t) alignment);

    if (auto* memory = std::aligned_alloc (align, (size + align - 1) / align * align))
        return memory;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size, std::align_val_t alignment) { return operator new (size, alignment); }

void operator delete (void* memory) noexcept
{
    if (memory != nullptr)
        noteAllocatorCall();

    std::free (memory);
}

void operator delete[] (void* memory) noexcept { operator delete (memory); }
void operator delete (void* memory, std::size_t) noexcept { operator delete (memory); }
void operator delete[] (void* memory, std::size_t) noexcept { operator delete (memory); }
void operator delete (void* memory, std::align_val_t) noexcept { operator delete (memory); }
void operator delete[] (void* memory, std::align_val_t) noexcept { operator delete (memory); }
void operator delete (void* memory, std::size_t, std::align_val_t) noexcept { operator delete (memory); }
void operator delete[] (void* memory, std::size_t, std::align_val_t) noexcept { operator delete (memory); }

namespace corvane::torture
{
const char* AudioThreadAllocations::method() noexcept { return "operator new"; }
} // namespace corvane::torture

#else
// The C allocator is replaced by forwarders to glibc's own: operator new, JUCE's heap blocks and
// every other allocation in the process, the plug-in library's included, pass through here, and so
// do the dynamic linker's, which allocates a thread's share of a loaded module's thread-local
// storage on the thread's first use of it.
#include <malloc.h>

extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size)
{
    noteAllocatorCall();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    noteAllocatorCall();
    return __libc_calloc (count, size);
}

void* realloc (void* memory, std::size_t size)
{
    noteAllocatorCall();
    return __libc_realloc (memory, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    noteAllocatorCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    noteAllocatorCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** memory, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    noteAllocatorCall();
    *memory = __libc_memalign (alignment, size);
    return *memory != nullptr ? 0 : ENOMEM;
}

void free (void* memory)
{
    if (memory != nullptr)
        noteAllocatorCall();

    __libc_free (memory);
}
}

namespace corvane::torture
{
const char* AudioThreadAllocations::method() noexcept { return "malloc"; }
} // namespace corvane::torture
#endif

namespace corvane::torture
{
AudioThreadAllocations::ScopedAudioCallback::ScopedAudioCallback() noexcept { insideAudioCallback = true; }
AudioThreadAllocations::ScopedAudioCallback::~ScopedAudioCallback() { insideAudioCallback = false; }

std::uint64_t AudioThreadAllocations::count() noexcept
{
    return audioThreadAllocations.load (std::memory_order_relaxed);
}
} // namespace corvane::torture
