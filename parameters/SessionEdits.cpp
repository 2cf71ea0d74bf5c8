#include "parameters/SessionEdits.h"

#include <array>
#include <mutex>
#include <vector>

namespace
{
// Enough for the processors of many instances in one host (a top processor with its decks, its
// sides' filters and the effects in its chains and inside them is about a hundred parts).
constexpr int maxParts = 8192;
// Holders nest a few deep (an effect's filter, in a deck's chain, in the top processor); a number
// taken over by another processor could close a circle, which this bounds.
constexpr int maxHolderHops = 16;

struct Entry
{
    std::atomic<std::uint64_t> ownEdits{ 0 };
    std::atomic<std::uint64_t> allEdits{ 0 };
    std::atomic<SessionEdits::Part> holder{ SessionEdits::unknownPart };
    std::atomic<bool> isHoldersOwnData{ false };
};

// Entry 0 counts the edits of unknown place.
std::array<Entry, maxParts> table;

std::mutex& partsLock()
{
    static std::mutex lock;
    return lock;
}

// Under partsLock: numbers given back, and the first never given out.
std::vector<SessionEdits::Part>& freeParts()
{
    static std::vector<SessionEdits::Part> parts;
    return parts;
}
SessionEdits::Part firstUnused = 1;

SessionEdits::Part takePart()
{
    const std::lock_guard<std::mutex> lock (partsLock());
    auto& free = freeParts();
    if (!free.empty())
    {
        const auto part = free.back();
        free.pop_back();
        return part;
    }
    return firstUnused < maxParts ? firstUnused++ : SessionEdits::unknownPart;
}

bool isPart (SessionEdits::Part part) noexcept
{
    return part > SessionEdits::unknownPart && part < maxParts;
}

// The part itself counts the edit (as its own when isOwn), then each holder: as its own when the
// part below is its own data, else only among all its edits.
void count (SessionEdits::Part part, bool isOwn) noexcept
{
    if (!isPart (part))
    {
        table[0].allEdits.fetch_add (1, std::memory_order_release);
        return;
    }
    for (int hops = 0; isPart (part) && hops < maxHolderHops; ++hops)
    {
        auto& entry = table[(size_t) part];
        if (isOwn)
            entry.ownEdits.fetch_add (1, std::memory_order_release);
        entry.allEdits.fetch_add (1, std::memory_order_release);
        isOwn = entry.isHoldersOwnData.load (std::memory_order_acquire);
        part = entry.holder.load (std::memory_order_acquire);
    }
}

// Whether ancestor is part or holds it, at any depth.
bool holds (SessionEdits::Part ancestor, SessionEdits::Part part) noexcept
{
    for (int hops = 0; isPart (part) && hops < maxHolderHops; ++hops)
    {
        if (part == ancestor)
            return true;
        part = table[(size_t) part].holder.load (std::memory_order_acquire);
    }
    return false;
}

// Constant-initialised, so reading it never allocates or locks.
thread_local SessionEdits::Part writer = SessionEdits::unknownPart;
} // namespace

SessionEdits::SessionEdits()
    : part (takePart())
{
}

SessionEdits::~SessionEdits()
{
    if (!isPart (part))
        return;
    // A late note of this number goes no further than the number itself.
    table[(size_t) part].holder.store (unknownPart, std::memory_order_release);
    const std::lock_guard<std::mutex> lock (partsLock());
    freeParts().push_back (part);
}

void SessionEdits::note (Part editedPart) noexcept
{
    count (editedPart, true);
}

void SessionEdits::noteFollowedMove (Part movedPart) noexcept
{
    count (movedPart, false);
}

void SessionEdits::noteUnknown() noexcept
{
    count (unknownPart, true);
}

std::uint64_t SessionEdits::getOwnEdits (Part p) noexcept
{
    return isPart (p) ? table[(size_t) p].ownEdits.load (std::memory_order_acquire) : 0;
}

std::uint64_t SessionEdits::getAllEdits (Part p) noexcept
{
    return isPart (p) ? table[(size_t) p].allEdits.load (std::memory_order_acquire) : 0;
}

std::uint64_t SessionEdits::getUnknownEdits() noexcept
{
    return table[0].allEdits.load (std::memory_order_acquire);
}

void SessionEdits::setHolder (Part holder, bool isHoldersOwnData) noexcept
{
    if (!isPart (part) || holds (part, holder))
        return;
    auto& entry = table[(size_t) part];
    entry.isHoldersOwnData.store (isHoldersOwnData, std::memory_order_release);
    entry.holder.store (isPart (holder) ? holder : unknownPart, std::memory_order_release);
}

void SessionEdits::attachToWriter() noexcept
{
    const auto current = writer;
    if (!isPart (part) || !isPart (current) ||
        table[(size_t) part].holder.load (std::memory_order_acquire) != unknownPart)
        return;
    setHolder (current, true);
}

SessionEdits::ScopedWriter::ScopedWriter (Part writtenPart) noexcept
    : previous (writer)
{
    writer = writtenPart;
}

SessionEdits::ScopedWriter::~ScopedWriter()
{
    writer = previous;
}

SessionEdits::Part SessionEdits::getWriter() noexcept
{
    return writer;
}

void SessionEdits::attribute (std::atomic<Part>& slot) noexcept
{
    const auto current = writer;
    if (!isPart (current))
        return;
    const auto known = slot.load (std::memory_order_acquire);
    if (known == current)
        return;
    if (!isPart (known) || holds (known, current))
        slot.store (current, std::memory_order_release);
}
