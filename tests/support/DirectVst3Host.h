#pragma once

#include <juce_core/juce_core.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace parvane::test
{
// A VST3 host that speaks to a plug-in module through the SDK's interfaces alone, as hosts other
// than JUCE's do (Ardour's among them), for one instance of the module's audio effect:
// - it keeps a value of its own for every parameter a user can automate: what it shows and saves;
// - its own edits, and the edits the plug-in performs, go to the processor as points of the input
//   parameter queues of the next block, in the order they came (a block hands the processor only
//   the last point of each queue);
// - when the plug-in restarts it with kParamValuesChanged it reads the controller's values, takes
//   those that differ from its own, and queues them for the processor too;
// - it takes what the processor reports in its output parameter queues as its own values.
// Blocks of silence run in real time on an audio thread of its own once asked for, with the
// transport stopped.
//
// Threads: the thread that made the host is its session thread (state, activation and reads, as a
// host's main thread); blocks run on the host's audio thread; the plug-in may call the component
// handler from any thread.
class DirectVst3Host final : private Steinberg::Vst::IComponentHandler
{
public:
    using ParamID = Steinberg::Vst::ParamID;

    // Makes, connects and activates an instance of the module's first audio effect with every bus
    // stereo and active; processing is not started. Fails the current test and returns null when
    // it cannot.
    static std::unique_ptr<DirectVst3Host> load (const juce::File& bundle, double sampleRate, int blockSize);
    ~DirectVst3Host();

    // The parameters a user can automate, in the controller's order, and one of them by its title
    // (kNoParamId when there is none).
    const std::vector<ParamID>& getParameters() const noexcept { return parameters; }
    ParamID findParameter (const juce::String& title) const;

    // What the host holds of a parameter (shown and saved), and what the controller answers.
    double getHostValue (ParamID id) const;
    double getControllerValue (ParamID id) const;
    // The host's own edit: its value, and a point of the parameter's queue for the next block.
    void edit (ParamID id, double value);

    // The component's state, and the host handing a state to the component and to the controller.
    juce::MemoryBlock getState() const;
    bool setState (const juce::MemoryBlock& state);
    bool setComponentState (const juce::MemoryBlock& state);

    // Blocks start at that time (at once when it has passed) and run until stopProcessing (or the
    // host goes).
    void startProcessing (std::chrono::steady_clock::time_point firstBlockAt);
    void stopProcessing();
    // Keeps the session thread waiting until that many more blocks have been processed (false when
    // they did not come within ten seconds).
    bool waitForBlocks (int count) const;

private:
    struct Instance;
    struct Point
    {
        ParamID id = Steinberg::Vst::kNoParamId;
        double value = 0.0;
    };

    DirectVst3Host (std::unique_ptr<Instance> instance, double sampleRate, int blockSize);
    void runAudio (std::chrono::steady_clock::time_point firstBlockAt);

    // Steinberg::Vst::IComponentHandler (any thread).
    Steinberg::tresult PLUGIN_API beginEdit (ParamID) override;
    Steinberg::tresult PLUGIN_API performEdit (ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (ParamID) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override;
    // Owned by the host: the plug-in's counts never delete it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    std::unique_ptr<Instance> instance;
    const double rate;
    const int samplesPerBlock;
    std::vector<ParamID> parameters;

    // Guards hostValues and pending.
    mutable std::mutex lock;
    std::map<ParamID, double> hostValues;
    std::vector<Point> pending;

    std::atomic<bool> stopping{ false };
    std::atomic<int> blocks{ 0 };
    std::thread audioThread;
};
} // namespace parvane::test
