/*
 * Counts heap allocations and frees per thread for AllocationGuard. A guard's constructor puts
 * itself in a thread_local pointer and its destructor puts the previous guard back, so the pointer
 * names the innermost live guard of the thread. Each allocation entry point reports to
 * AllocationCounter, which adds to that guard or does nothing when there is none. Sanitiser builds
 * feed the counter from two hooks; plain builds define malloc, its family and operator new here,
 * count, and pass the call to the __libc_ functions.
 */
#include "support/AllocationGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

// Two ways to see every heap allocation of the thread under test:
// - sanitiser builds own malloc, so the sanitiser's allocator hooks report every allocation
//   (malloc family and operator new alike);
// - plain builds interpose the malloc family and the global operator new/delete.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define PARVANE_SANITISER_HOOKS 1
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        // Clang announces its sanitisers through __has_feature. The test sits in an #if of its own
        // because a preprocessor without __has_feature could not parse the call.
        #define PARVANE_SANITISER_HOOKS 1
    #endif
#endif
#ifndef PARVANE_SANITISER_HOOKS
    #define PARVANE_SANITISER_HOOKS 0
#endif

#if PARVANE_SANITISER_HOOKS
// From the sanitiser runtime's allocator interface (GCC ships the runtime without the header).
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, std::size_t),
                                                          void (*onFree) (const volatile void*));
#endif

namespace parvane::test
{
namespace
{
// Plain thread_local pointer: constant-initialised, so reading it never allocates.
thread_local AllocationGuard* activeGuard = nullptr;
} // namespace

// Stays outside the unnamed namespace because the guard's friend declaration names
// parvane::test::AllocationCounter; in an unnamed namespace it would be another type with no
// access to the counts.
struct AllocationCounter
{
    static void allocated() noexcept
    {
        // Runs inside malloc itself, on every thread and even before main, so it must not
        // allocate: that would call it again without end.
        if (auto* g = activeGuard)
            ++g->allocationCount;
    }

    static void freed() noexcept
    {
        if (auto* g = activeGuard)
            ++g->deallocationCount;
    }
};

AllocationGuard::AllocationGuard() noexcept
    : previous (activeGuard)
{
    activeGuard = this;
}

AllocationGuard::~AllocationGuard()
{
    // Guards of one thread must end in the reverse order of their creation, as scoped objects do,
    // and on the thread that made them; otherwise the pointer would be left at a dead guard.
    activeGuard = previous;
}

std::size_t AllocationGuard::allocations() const noexcept
{
    return allocationCount;
}

std::size_t AllocationGuard::deallocations() const noexcept
{
    return deallocationCount;
}
} // namespace parvane::test

using parvane::test::AllocationCounter;

#if PARVANE_SANITISER_HOOKS

namespace
{
void onSanitiserMalloc (const volatile void*, std::size_t)
{
    AllocationCounter::allocated();
}

void onSanitiserFree (const volatile void* p)
{
    // Freeing null releases nothing, so it is not counted; the plain build keeps the same rule.
    if (p != nullptr)
        AllocationCounter::freed();
}

// The initialiser is there for its call: it installs the hooks during static initialisation,
// before a test body can create a guard.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitiserMalloc, onSanitiserFree) != 0;
} // namespace

#else

// Definitions in the program take the place of the C library's own for calls by these names. The
// __libc_ functions are glibc's allocator under other names, so forwarding to them does not come
// back here.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);

    void* malloc (std::size_t size)
    {
        AllocationCounter::allocated();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        AllocationCounter::allocated();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Counts as one allocation and no free, even when the block moves or shrinks.
        AllocationCounter::allocated();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        AllocationCounter::allocated();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        AllocationCounter::allocated();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        AllocationCounter::allocated();
        *out = __libc_memalign (alignment, size);
        // posix_memalign reports failure through its return value, not through errno.
        return *out != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr)
            AllocationCounter::freed();
        __libc_free (p);
    }
}

namespace
{
// Counted once here, then taken from the raw allocator so the interposed malloc does not count
// the same allocation a second time.
void* countedNew (std::size_t size, std::size_t alignment = 0)
{
    // Counted before the outcome is known, so an allocation that fails and throws is counted too.
    AllocationCounter::allocated();
    // operator new must return a non-null pointer even for size 0, while malloc (0) may return
    // null, so at least one byte is asked for.
    size = std::max<std::size_t> (size, 1);
    // malloc already aligns for max_align_t. Where that is 16, alignments 0 and 8 go to malloc and
    // 64 goes to memalign; free takes blocks from both.
    void* p = alignment > alignof (std::max_align_t) ? __libc_memalign (alignment, size) : __libc_malloc (size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// Reports failure by returning null, as the nothrow forms must, where countedNew throws.
void* countedNewNoThrow (std::size_t size) noexcept
{
    AllocationCounter::allocated();
    return __libc_malloc (std::max<std::size_t> (size, 1));
}

void countedDelete (void* p) noexcept
{
    if (p != nullptr)
        AllocationCounter::freed();
    __libc_free (p);
}
} // namespace

void* operator new (std::size_t size)
{
    return countedNew (size);
}

void* operator new[] (std::size_t size)
{
    return countedNew (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return countedNewNoThrow (size);
}

void* operator new (std::size_t size, std::align_val_t a)
{
    return countedNew (size, static_cast<std::size_t> (a));
}

void* operator new[] (std::size_t size, std::align_val_t a)
{
    return countedNew (size, static_cast<std::size_t> (a));
}

void operator delete (void* p) noexcept
{
    countedDelete (p);
}

void operator delete[] (void* p) noexcept
{
    countedDelete (p);
}

// The sized and aligned forms drop their extra arguments: the allocator finds the block from its
// pointer alone.
void operator delete (void* p, std::size_t) noexcept
{
    countedDelete (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    countedDelete (p);
}

void operator delete (void* p, std::align_val_t) noexcept
{
    countedDelete (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    countedDelete (p);
}

void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    countedDelete (p);
}

void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    countedDelete (p);
}

#endif
