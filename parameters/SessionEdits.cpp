#include "parameters/SessionEdits.h"

#include <atomic>

namespace
{
std::atomic<std::uint64_t> editCount{ 0 };
} // namespace

void SessionEdits::note() noexcept
{
    editCount.fetch_add (1, std::memory_order_release);
}

std::uint64_t SessionEdits::count() noexcept
{
    return editCount.load (std::memory_order_acquire);
}
