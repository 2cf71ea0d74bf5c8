// The busy session the full-session tests and benchmark run: it must sound the same from its first
// block however the threads that render its LFOs' wave tables were scheduled while it was built.

#include "support/FullSession.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <memory>

namespace
{
using parvane::test::FullSession;

// While alive, the calling thread runs under first-in first-out real-time scheduling, bound to the
// processor it is on: threads it starts are bound there too, and run only while it sleeps or waits.
// Not every system grants real-time scheduling; isActive says whether it was.
class ScopedNeverYielding
{
public:
    ScopedNeverYielding()
    {
        const auto self = pthread_self();
        if (pthread_getaffinity_np (self, sizeof (oldAffinity), &oldAffinity) != 0 ||
            pthread_getschedparam (self, &oldPolicy, &oldParam) != 0)
            return;
        const int cpu = sched_getcpu();
        if (cpu < 0)
            return;
        cpu_set_t one;
        CPU_ZERO (&one);
        CPU_SET (cpu, &one);
        if (pthread_setaffinity_np (self, sizeof (one), &one) != 0)
            return;
        sched_param fifo{};
        fifo.sched_priority = 1;
        active = pthread_setschedparam (self, SCHED_FIFO, &fifo) == 0;
        if (!active)
            pthread_setaffinity_np (self, sizeof (oldAffinity), &oldAffinity);
    }

    ~ScopedNeverYielding()
    {
        if (!active)
            return;
        pthread_setschedparam (pthread_self(), oldPolicy, &oldParam);
        pthread_setaffinity_np (pthread_self(), sizeof (oldAffinity), &oldAffinity);
    }

    bool isActive() const noexcept { return active; }

private:
    cpu_set_t oldAffinity{};
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam{};
    bool active = false;
};

// Built by a thread that never gives its processor away unless it sleeps, the renderers get no
// time of their own: the session is whole only if building it waited for their tables.
TEST (FullSession, IsBuiltWithEveryLFOsWaveTablesEvenWhenItsRenderersGetNoTimeOfTheirOwn)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    juce::String missing;
    bool hadAllTables = false;
    int generators = 0;
    {
        const ScopedNeverYielding neverYielding;
        if (!neverYielding.isActive())
            GTEST_SKIP() << "this system grants no real-time scheduling";
        missing = FullSession::build (*p, 44100.0, 512);
        // Read before this thread yields, so that no renderer could finish in between.
        hadAllTables = FullSession::hasAllWaveTables (*p);
    }
    EXPECT_EQ (missing, juce::String());
    EXPECT_TRUE (hadAllTables);
    // The session's LFO modulator, one in each DJ filter and one in the master AutoFilter.
    FullSession::forEachWaveGenerator (*p, [&generators] (const WaveGenerator&) { ++generators; });
    EXPECT_EQ (generators, 4);
}
} // namespace
