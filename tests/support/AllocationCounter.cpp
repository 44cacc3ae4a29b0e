/*
 * Counts the heap allocations that a thread makes while a ScopedAllocationCounter is alive on it.
 * The counter points a thread-local pointer at its own total, and each allocation on that thread
 * adds one to whatever the pointer leads to. Counters may be nested, with the innermost one doing
 * the counting. Frees are not counted.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <malloc.h>
#include <new>

// Every heap allocation of the process passes through here: the C allocation functions are
// replaced by counting ones that forward to the C library's own allocator (JUCE's HeapBlock calls
// malloc and realloc directly), and the C++ allocation functions allocate through them.

namespace
{
// Null while no counter is active. It starts as a constant, so allocations made before static
// initialisation can already read it.
thread_local int* activeCount = nullptr;

// Must not allocate, or it would call itself through malloc without end.
void noteAllocation() noexcept
{
    if (activeCount != nullptr)
        ++*activeCount;
}
} // namespace

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // The checks are nested because a compiler without __has_feature could not parse the inner line.
  // Left undefined, the macro counts as 0 below.
  #define CORVANE_SANITIZER_OWNS_ALLOCATOR 1
 #endif
#endif

#if CORVANE_SANITIZER_OWNS_ALLOCATOR
// A sanitizer build keeps the sanitizer's allocator, which reports every allocation to a hook.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t),
                                                          void (*) (const volatile void*));

namespace
{
// A namespace-scope constant, so that the hook is installed during static initialisation, before
// main. The second hook is empty because frees do not count.
const int allocationHooksInstalled = __sanitizer_install_malloc_and_free_hooks (
    [] (const volatile void*, std::size_t) { noteAllocation(); },
    [] (const volatile void*) {});
} // namespace
#else
// The __libc_ names are glibc's own entry points. Calling malloc from its replacement would
// recurse, so the forwarding has to use them.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void* __libc_valloc (std::size_t);
void* __libc_pvalloc (std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

// Counts as one allocation even if the block shrinks or grows in place.
void* realloc (void* pointer, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

void* valloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_valloc (size);
}

void* pvalloc (std::size_t size) noexcept
{
    noteAllocation();
    return __libc_pvalloc (size);
}

// Serves aligned blocks as well, since all of them come from the same allocator.
void free (void* pointer) noexcept
{
    __libc_free (pointer);
}
}

namespace
{
// malloc may return null for size 0, but operator new has to return a real pointer, hence at least
// 1 byte.
void* allocateOrThrow (std::size_t size)
{
    if (auto* pointer = malloc (size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    if (auto* pointer = aligned_alloc ((std::size_t) alignment, size == 0 ? 1 : size))
        return pointer;

    throw std::bad_alloc();
}
} // namespace

// These do not call noteAllocation themselves: malloc and aligned_alloc above already do, and a
// new would count twice.
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }

// The size and alignment that some forms receive are not needed, as free finds the block from its
// pointer.
void operator delete (void* pointer) noexcept { free (pointer); }
void operator delete[] (void* pointer) noexcept { free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { free (pointer); }
#endif

namespace corvane::testing
{
// Keeps the outer counter, if there is one, for the destructor to put back. What is allocated
// meanwhile goes to this counter alone and is not added to the outer one.
ScopedAllocationCounter::ScopedAllocationCounter()
    : previous (activeCount)
{
    activeCount = &allocations;
}

// Has to run on the thread that made the counter, and inner counters must end before outer ones,
// or the pointer is restored to the wrong total.
ScopedAllocationCounter::~ScopedAllocationCounter()
{
    activeCount = previous;
}
} // namespace corvane::testing
