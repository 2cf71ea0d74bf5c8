// What the unsaved mark costs the message thread on a full session: support/FullSession.h (four
// decks looping their clips, four modulators, two effects in the master chain) with two more
// effects in the master chain and three in each deck's chain, while a listener shows the mark as
// the header's preset box always does. The session has just been saved by the host, so the mark
// starts clear.
// - SessionMarkPerMove/<control>: one move of a control as the user makes it, then the poller's
//   pass and the listener reading the mark when told. Moves are 250 ms apart, so that each is
//   compared on its own; the wait is not timed. Controls: 0 the crossfader, 1 a deck's volume, 2 a
//   control of an effect in the master chain, 3 a control of an effect in a deck's chain.
// - SessionMarkAtRestPerSecond: one second of the poller's passes (every 40 ms, as its timer runs
//   them) and the listener's reading, with nothing moving.
// - SessionPollerAtRestPerSecond: the same without a listener, the baseline: what the poller costs
//   when nobody shows the mark.
// Times are the message thread's, around that work only (manual time): the other messages of the
// session (its views' and loaders' timers) are dispatched between the passes, untimed.

#include "engine/ParvaneProcessor.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "hosting/EffectsHost.h"
#include "hosting/InternalEffectFactory.h"
#include "hosting/PluginEffect.h"
#include "hosting/PluginReferencer.h"
#include "support/FullSession.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
[[maybe_unused]] const bool sandboxed = parvane::bench::useSandboxHome();

using parvane::test::FullSession;

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// A listener as the preset box is: it reads the mark when told.
struct MarkReader : public juce::ChangeListener
{
    explicit MarkReader (ParvaneProcessor& processor)
        : p (processor)
    {
    }
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        const auto start = std::chrono::steady_clock::now();
        marked = p.hasUnsavedChanges();
        readingSeconds += secondsSince (start);
    }

    ParvaneProcessor& p;
    bool marked = false;
    // Time spent reading the mark when told, since the caller last took it.
    double readingSeconds = 0.0;
};

// The message loop's pending messages.
void dispatchMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// The poller's pass, then what it posted; the seconds the pass and the listener's reading took.
double poll (ParvaneProcessor& p, MarkReader& reader)
{
    const auto start = std::chrono::steady_clock::now();
    p.dispatchAudioRequests();
    const double pass = secondsSince (start);
    reader.readingSeconds = 0.0;
    dispatchMessages();
    return pass + reader.readingSeconds;
}

void settle (EffectsHost& chain)
{
    for (int i = 0; i < chain.getNumSlots(); ++i)
        chain.getSlot (i)->loadRequests.dispatchPendingMessages();
    dispatchMessages();
}

// The full session, saved by the host; null (with the reason) when a part is missing.
std::unique_ptr<ParvaneProcessor> makeSession (juce::String& problem)
{
    auto p = std::make_unique<ParvaneProcessor>();
    p->setTopLevel (true);
    p->registerParametersAndUser();
    problem = FullSession::build (*p, sampleRate, blockSize);
    if (problem.isNotEmpty())
        return nullptr;

    auto* master = p->getEffectsHost();
    for (int type : { delayEffectType, reverbEffectType })
        master->addPlugin (getNativeEffectDescription (type));
    settle (*master);
    for (auto* player : p->players)
    {
        auto& chain = player->getPlayerChain();
        for (int type : { delayEffectType, chorusEffectType, flangerEffectType })
            chain.addPlugin (getNativeEffectDescription (type));
        settle (chain);
    }
    for (int i = 0; i < 4; ++i)
        if (master->getEffect (i) == nullptr || master->getEffect (i)->getNativeEffect() == nullptr)
        {
            problem = "master effect " + juce::String (i) + " is not loaded";
            return nullptr;
        }
    for (auto* player : p->players)
        if (auto* effect = player->getPlayerChain().getEffect (2);
            effect == nullptr || effect->getNativeEffect() == nullptr)
        {
            problem = "a deck's chain is not loaded";
            return nullptr;
        }

    // The host saves the project: the session is its own, and the mark starts clear.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    return p;
}

MidiParam* controlOf (ParvaneProcessor& p, int control)
{
    switch (control)
    {
        case 0:
            return p.getParam (ParvaneProcessor::crossfadeIndex);
        case 1:
            return p.players[1]->getParam (SamplePlayer::stripVolumeIndex);
        case 2:
            return p.getEffectsHost()->getEffect (2)->getNativeEffect()->getParam (0);
        default:
            return p.players[2]->getPlayerChain().getEffect (1)->getNativeEffect()->getParam (0);
    }
}

void sleepMs (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
}

// Polls as the poller's timer does, untimed, until the mark is clear and has stayed so for a few
// passes (the baseline is taken once the session has settled).
bool waitForClearMark (ParvaneProcessor& p, MarkReader& reader)
{
    for (int i = 0, clear = 0; i < 500; ++i)
    {
        poll (p, reader);
        reader.marked = p.hasUnsavedChanges();
        clear = reader.marked ? 0 : clear + 1;
        if (clear >= 10)
            return true;
        sleepMs (10);
    }
    return false;
}

// The session with a listener showing its mark, once the mark is clear; problem says why not.
struct ShownSession
{
    ShownSession()
        : p (makeSession (problem))
    {
        if (p == nullptr)
            return;
        reader = std::make_unique<MarkReader> (*p);
        p->addUnsavedMarkListener (reader.get());
        if (!waitForClearMark (*p, *reader))
            problem = "the mark did not clear";
    }

    ~ShownSession() { stopShowing(); }

    void stopShowing()
    {
        if (p != nullptr && reader != nullptr && shown)
            p->removeUnsavedMarkListener (reader.get());
        shown = false;
    }

    juce::String problem;
    std::unique_ptr<ParvaneProcessor> p;
    std::unique_ptr<MarkReader> reader;
    bool shown = true;
};

void SessionMarkPerMove (benchmark::State& state)
{
    ShownSession session;
    if (session.problem.isNotEmpty())
    {
        state.SkipWithError (session.problem.toRawUTF8());
        return;
    }
    auto& p = *session.p;

    auto* control = controlOf (p, (int) state.range (0));
    const float loaded = control->getValue();
    const float away = loaded < 0.5f ? loaded + 0.3f : loaded - 0.3f;
    int moves = 0;
    for (auto _ : state)
    {
        sleepMs (250);
        dispatchMessages();
        const auto start = std::chrono::steady_clock::now();
        control->beginGesture();
        control->setNormalisedValue (++moves % 2 == 1 ? away : loaded, true, 0.0);
        control->endGesture();
        const double moveSeconds = secondsSince (start);
        state.SetIterationTime (moveSeconds + poll (p, *session.reader));
    }
    // The last move left the control away from the session's value.
    if (moves % 2 == 1 && !session.reader->marked && !p.hasUnsavedChanges())
        state.SkipWithError ("the mark did not follow the move");
}

void runAtRest (benchmark::State& state, bool withListener)
{
    ShownSession session;
    if (session.problem.isNotEmpty())
    {
        state.SkipWithError (session.problem.toRawUTF8());
        return;
    }
    if (!withListener)
        session.stopShowing();

    for (auto _ : state)
    {
        double seconds = 0.0;
        for (int pass = 0; pass < 25; ++pass)
        {
            sleepMs (40);
            seconds += poll (*session.p, *session.reader);
        }
        state.SetIterationTime (seconds);
    }
}

void SessionMarkAtRestPerSecond (benchmark::State& state)
{
    runAtRest (state, true);
}

void SessionPollerAtRestPerSecond (benchmark::State& state)
{
    runAtRest (state, false);
}
} // namespace

BENCHMARK (SessionMarkPerMove)->DenseRange (0, 3)->UseManualTime()->Iterations (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (SessionMarkAtRestPerSecond)->UseManualTime()->Iterations (10)->Unit (benchmark::kMicrosecond);
BENCHMARK (SessionPollerAtRestPerSecond)->UseManualTime()->Iterations (10)->Unit (benchmark::kMicrosecond);
