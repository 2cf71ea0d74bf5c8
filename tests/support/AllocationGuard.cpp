#include "support/AllocationGuard.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    #define PARVANE_COUNT_MALLOC 0
#elif defined(__has_feature)
    #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
        #define PARVANE_COUNT_MALLOC 0
    #endif
#endif
#ifndef PARVANE_COUNT_MALLOC
    #define PARVANE_COUNT_MALLOC 1
#endif

namespace parvane::test
{
namespace
{
// Plain thread_local pointer: constant-initialised, so reading it never allocates.
thread_local AllocationGuard* activeGuard = nullptr;
} // namespace

struct AllocationCounter
{
    static void allocated() noexcept
    {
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
bool AllocationGuard::countsMalloc() noexcept
{
    return PARVANE_COUNT_MALLOC != 0;
}
} // namespace parvane::test

using parvane::test::AllocationCounter;

#if PARVANE_COUNT_MALLOC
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
        return *out != nullptr ? 0 : ENOMEM;
    }

    void free (void* p)
    {
        if (p != nullptr)
            AllocationCounter::freed();
        __libc_free (p);
    }
}
#endif

namespace
{
// operator new and delete count once and then take memory from the raw allocator, so that an
// interposed malloc does not count the same allocation twice.
void* rawMalloc (std::size_t size)
{
#if PARVANE_COUNT_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* rawMemalign (std::size_t alignment, std::size_t size)
{
#if PARVANE_COUNT_MALLOC
    return __libc_memalign (alignment, size);
#else
    return std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
#endif
}

void rawFree (void* p)
{
#if PARVANE_COUNT_MALLOC
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* countedNew (std::size_t size)
{
    AllocationCounter::allocated();
    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedNew (std::size_t size, std::align_val_t alignment)
{
    AllocationCounter::allocated();
    const auto align = std::max (static_cast<std::size_t> (alignment), sizeof (void*));
    if (void* p = rawMemalign (align, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void countedDelete (void* p) noexcept
{
    if (p != nullptr)
        AllocationCounter::freed();
    rawFree (p);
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
    try
    {
        return countedNew (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedNew (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return countedAlignedNew (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return countedAlignedNew (size, a);
}

void operator delete (void* p) noexcept
{
    countedDelete (p);
}
void operator delete[] (void* p) noexcept
{
    countedDelete (p);
}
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
