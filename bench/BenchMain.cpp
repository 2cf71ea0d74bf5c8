// Benchmark entry point: JUCE's message manager is alive for the run, as in the program.

#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#if PARVANE_BENCH_WITH_VIEWS
    #include "views/ViewRegistration.h"
#endif

int main (int argc, char** argv)
{
    // Declaring an application makes JUCE install its X error handler, which logs instead of
    // stopping: under Xvfb, with no window manager, a component put on the desktop names window
    // hint atoms that do not exist.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if PARVANE_BENCH_WITH_VIEWS
    // The benchmarks that paint see the program's panels and look and feel.
    ViewRegistration::registerAll();
#endif
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
