/*
 * Redirects a loaded library's calls of pthread_mutex_lock by overwriting the library's global
 * offset table entry in memory. The constructor finds the entry through dl_iterate_phdr and the
 * ELF dynamic section, saves its old value and stores countedModuleLock there; the destructor
 * writes the old value back. In between, a redirected call adds to the calling thread's active
 * guard, takes the mutex through the program's wrapper and, once it is held, runs the thread's
 * pending hook if there is one. Guard and hook are thread_local, while the entry is shared by the
 * whole process.
 */
#include "support/ModuleLockCounting.h"

#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

// The program's wrapper of pthread_mutex_lock (support/BlockingLockGuard.cpp): counts the lock for
// the calling thread's guard, then takes it through the function the program's own calls reach.
extern "C" int __wrap_pthread_mutex_lock (pthread_mutex_t*);

namespace parvane::test
{
namespace
{
// Plain thread_local pointers: constant-initialised, so reading them never allocates or locks.
thread_local std::function<void()>* nextLockHook = nullptr;
thread_local ModuleLockGuard* activeGuard = nullptr;
} // namespace

struct ModuleLockCounter
{
    static void locked() noexcept
    {
        if (auto* g = activeGuard)
            ++g->lockCount;
    }
};

namespace
{
// What the module's calls of pthread_mutex_lock reach while it is counted.
int countedModuleLock (pthread_mutex_t* mutex)
{
    // Counted before the call, so a lock that fails or has to wait is counted too.
    ModuleLockCounter::locked();
    const int result = __wrap_pthread_mutex_lock (mutex);
    if (result == 0)
        if (auto* hook = std::exchange (nextLockHook, nullptr))
        {
            (*hook)();
            // The exchange emptied nextLockHook before the call, so a module lock taken inside the
            // hook does not run it again.
            delete hook;
        }
    return result;
}

// Carries the wanted file into the dl_iterate_phdr callback and the result out; slot stays null if
// no entry is found.
struct Search
{
    juce::File wanted;
    void** slot = nullptr;
    bool isReadOnly = false;
};

// Absolute address of a dynamic entry's pointer: the loader rewrites most of them in place, but not
// on every system.
std::uintptr_t absolute (std::uintptr_t value, std::uintptr_t base)
{
    // With base 0x7f0000000000, 0x3000 is still an offset and becomes 0x7f0000003000, while
    // 0x7f0000003000 is returned unchanged.
    return value < base ? value + base : value;
}

void findSlotIn (const dl_phdr_info& info, Search& search)
{
    const auto base = (std::uintptr_t) info.dlpi_addr;
    const ElfW (Dyn)* dynamic = nullptr;
    std::uintptr_t relroStart = 0, relroEnd = 0;
    for (int i = 0; i < info.dlpi_phnum; ++i)
    {
        const auto& header = info.dlpi_phdr[i];
        if (header.p_type == PT_DYNAMIC)
            dynamic = reinterpret_cast<const ElfW (Dyn)*> (base + header.p_vaddr);
        else if (header.p_type == PT_GNU_RELRO)
        {
            // The loader makes this range read-only once it has applied the relocations, so the
            // page of an entry in it must be made writable before a write.
            relroStart = base + header.p_vaddr;
            relroEnd = relroStart + header.p_memsz;
        }
    }
    if (dynamic == nullptr)
        return;

    const char* strings = nullptr;
    const ElfW (Sym)* symbols = nullptr;
    std::uintptr_t pltRelocations = 0, relocations = 0;
    std::size_t pltSize = 0, size = 0;
    for (auto* d = dynamic; d->d_tag != DT_NULL; ++d)
    {
        switch (d->d_tag)
        {
            case DT_STRTAB:
                strings = reinterpret_cast<const char*> (absolute (d->d_un.d_ptr, base));
                break;
            case DT_SYMTAB:
                symbols = reinterpret_cast<const ElfW (Sym)*> (absolute (d->d_un.d_ptr, base));
                break;
            case DT_JMPREL:
                pltRelocations = absolute (d->d_un.d_ptr, base);
                break;
            case DT_PLTRELSZ:
                pltSize = d->d_un.d_val;
                break;
            case DT_RELA:
                relocations = absolute (d->d_un.d_ptr, base);
                break;
            case DT_RELASZ:
                size = d->d_un.d_val;
                break;
            default:
                break;
        }
    }
    if (strings == nullptr || symbols == nullptr)
        return;

    // Calls through the procedure linkage table have their entries in the first table, calls that
    // load the address straight from the global offset table usually in the second; an absent
    // table has address 0 and is skipped.
    for (auto [table, bytes] : { std::pair{ pltRelocations, pltSize }, std::pair{ relocations, size } })
    {
        const auto* entries = reinterpret_cast<const ElfW (Rela)*> (table);
        for (std::size_t k = 0; table != 0 && k < bytes / sizeof (ElfW (Rela)); ++k)
        {
            const auto type = ELF64_R_TYPE (entries[k].r_info);
            if (type != R_X86_64_JUMP_SLOT && type != R_X86_64_GLOB_DAT)
                continue;
            const auto& symbol = symbols[ELF64_R_SYM (entries[k].r_info)];
            if (std::strcmp (strings + symbol.st_name, "pthread_mutex_lock") != 0)
                continue;
            const auto address = base + entries[k].r_offset;
            search.slot = reinterpret_cast<void**> (address);
            search.isReadOnly = address >= relroStart && address < relroEnd;
            return;
        }
    }
}

int visitModule (dl_phdr_info* info, std::size_t, void* context)
{
    auto& search = *static_cast<Search*> (context);
    // The program itself and the kernel's helper have no absolute path.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] != '/' ||
        juce::File (juce::String::fromUTF8 (info->dlpi_name)) != search.wanted)
        return 0;
    findSlotIn (*info, search);
    // A non-zero result stops dl_iterate_phdr, whether or not the library had an entry.
    return 1;
}

bool writeSlot (void** slot, void* value, bool isReadOnly)
{
    const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    // mprotect needs a page-aligned address: with 4096-byte pages a slot at 0x5fe8 gives page
    // 0x5000.
    auto* page = reinterpret_cast<void*> (reinterpret_cast<std::uintptr_t> (slot) & ~(pageSize - 1));
    if (isReadOnly && mprotect (page, pageSize, PROT_READ | PROT_WRITE) != 0)
        return false;
    __atomic_store_n (slot, value, __ATOMIC_SEQ_CST);
    if (isReadOnly)
        mprotect (page, pageSize, PROT_READ);
    return true;
}
} // namespace

ScopedModuleLockCounting::ScopedModuleLockCounting (const juce::File& moduleBinary)
{
    Search search;
    search.wanted = moduleBinary;
    dl_iterate_phdr (visitModule, &search);
    if (search.slot == nullptr)
        return;

    // Kept only for the destructor: countedModuleLock takes the mutex through the program's
    // wrapper, not through this value.
    auto* previous = __atomic_load_n (search.slot, __ATOMIC_SEQ_CST);
    if (!writeSlot (search.slot, reinterpret_cast<void*> (&countedModuleLock), search.isReadOnly))
        return;
    // Set only after a successful write, so on failure isCounting() is false and the destructor
    // writes nothing.
    slot = search.slot;
    original = previous;
    slotIsReadOnly = search.isReadOnly;
}

ScopedModuleLockCounting::~ScopedModuleLockCounting()
{
    // The module is still loaded: its instances, which hold it, outlive this object in a test.
    if (slot != nullptr)
        writeSlot (slot, original, slotIsReadOnly);
}

void ScopedModuleLockCounting::holdNextModuleLock (std::function<void()> whileHeld)
{
    // A hook still waiting on this thread is freed without running and replaced.
    delete std::exchange (nextLockHook, new std::function<void()> (std::move (whileHeld)));
}

ModuleLockGuard::ModuleLockGuard() noexcept
    : previous (activeGuard)
{
    activeGuard = this;
}

ModuleLockGuard::~ModuleLockGuard()
{
    // Restoring the saved pointer requires the guards of a thread to end in reverse order of
    // creation.
    activeGuard = previous;
}

juce::File ScopedModuleLockCounting::binaryOfBundle (const juce::File& vst3Bundle)
{
    return vst3Bundle.getChildFile ("Contents")
        .getChildFile ("x86_64-linux")
        .getChildFile (vst3Bundle.getFileNameWithoutExtension() + ".so");
}
} // namespace parvane::test
