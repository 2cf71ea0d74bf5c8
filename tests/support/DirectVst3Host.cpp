/*
 * Loads a VST3 module, makes its audio effect and edit controller, and drives them with blocks of
 * silence on a thread of its own. Loading runs from the module's factory through an Instance to a
 * ready host, with a value held for each parameter a user can automate. Edits from the test, from
 * the plug-in or from a controller restart gather in a pending list; the audio thread takes that
 * list at the start of a block, turns it into input queues, and writes the processor's output
 * queues back as host values. One mutex guards the pending list and the host values. Processing
 * must have stopped before the instance goes.
 */
#include "support/DirectVst3Host.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <dlfcn.h>

#include <array>
#include <cstring>

namespace parvane::test
{
namespace
{
using namespace Steinberg;
using namespace Steinberg::Vst;

// The speaker arrangements, the channel pointers and the sample buffers are all sized from these
// two: 2 buses of 2 channels make 4 channels each way.
constexpr int numBuses = 2;
constexpr int channelsPerBus = 2;

// Host objects the plug-in only borrows: its reference counts never delete them.
template <typename Interface>
struct HostOwned : public Interface
{
    // Answers for FUnknown and the one interface it stands for. It hands out the pointer without
    // counting, since the counts are constant and the owner decides the lifetime.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Interface::iid))
        {
            *object = static_cast<Interface*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

// The points of one parameter for one block. Points stay in the order they were added; they are
// not sorted by sample offset.
class ValueQueue final : public HostOwned<IParamValueQueue>
{
public:
    // Makes a used queue ready for another parameter. Clearing the vector keeps its capacity, so
    // later blocks seldom need to allocate.
    void reset (ParamID newId)
    {
        id = newId;
        points.clear();
    }

    ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, ParamValue& value) override
    {
        // Also catches the index -1 that a caller gets from "count - 1" on an empty queue.
        if (index < 0 || index >= getPointCount())
            return kInvalidArgument;
        sampleOffset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32 sampleOffset, ParamValue value, int32& index) override
    {
        // The index handed back is the count before the insertion: the first point gets 0, the
        // second 1.
        index = getPointCount();
        points.emplace_back (sampleOffset, value);
        return kResultOk;
    }

private:
    ParamID id = kNoParamId;
    std::vector<std::pair<int32, ParamValue>> points;
};

// A pool of queues of which only the first "used" belong to the current block. After a block with
// three parameters and then one with a single parameter, three queues exist and one is visible.
// The queues are held by pointer, so those already handed out stay where they are when the vector
// grows.
class Changes final : public HostOwned<IParameterChanges>
{
public:
    // Leaves the queues and their old points in place; addParameterData resets each one as it
    // comes into use again.
    void clear() { used = 0; }

    int32 PLUGIN_API getParameterCount() override { return (int32) used; }
    IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && (size_t) index < used ? queues[(size_t) index].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData (const ParamID& id, int32& index) override
    {
        // A parameter has one queue per block, so a second edit of it joins the first one's queue:
        // 0.2 and then 0.7 give one queue with two points.
        for (size_t i = 0; i < used; ++i)
            if (queues[i]->getParameterId() == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        if (used == queues.size())
            queues.push_back (std::make_unique<ValueQueue>());
        queues[used]->reset (id);
        index = (int32) used;
        return queues[used++].get();
    }

private:
    std::vector<std::unique_ptr<ValueQueue>> queues;
    size_t used = 0;
};

// The module, opened once for the process and never closed (as JUCE's hosting keeps its modules),
// so that the plug-in's code stays while anything of it may still run.
IPluginFactory* factoryOf (const juce::File& bundle)
{
    // The lock covers the whole lookup and load, so two threads asking for the same bundle cannot
    // both run its entry function. Only a successful load is remembered; after a failure the next
    // call tries again.
    static std::mutex modulesLock;
    static std::map<juce::String, IPluginFactory*> factories;
    const std::lock_guard<std::mutex> guard (modulesLock);
    if (auto found = factories.find (bundle.getFullPathName()); found != factories.end())
        return found->second;

    // The binary lies in a folder below Contents and bears the bundle's name: for Foo.vst3 the
    // search is for Foo.so at any depth.
    juce::File binary;
    for (const auto& entry : juce::RangedDirectoryIterator (bundle.getChildFile ("Contents"), true,
                                                            bundle.getFileNameWithoutExtension() + ".so"))
        binary = entry.getFile();
    // RTLD_NOW makes an unresolved function show up here rather than in the middle of a test, and
    // RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
    void* handle = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        ADD_FAILURE() << "the module did not open: " << binary.getFullPathName() << ": " << dlerror();
        return nullptr;
    }
    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*) ();
    auto entry = reinterpret_cast<EntryFunction> (dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (handle, "GetPluginFactory"));
    // The order of the conditions matters: the entry function runs only when both symbols were
    // found, and it must have succeeded before the factory is asked for.
    if (entry == nullptr || getFactory == nullptr || !entry (handle))
    {
        ADD_FAILURE() << "the module has no working entry points: " << binary.getFullPathName();
        return nullptr;
    }
    auto* factory = getFactory();
    factories[bundle.getFullPathName()] = factory;
    return factory;
}

// The host application the plug-in's objects are initialised with (it makes messages and
// attribute lists for them), for the process.
FUnknown* hostContext()
{
    // Never deleted, so plug-in objects may hold on to it until the process ends.
    static auto* const context = new HostApplication();
    return context;
}

// Asks an object for another of its interfaces, giving an empty pointer when there is none. A
// successful queryInterface has already added a reference, so the IPtr takes that one over (false)
// instead of adding its own.
template <typename Interface>
IPtr<Interface> queried (FUnknown* object)
{
    Interface* result = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, (void**) &result) != kResultOk)
        return {};
    return IPtr<Interface> (result, false);
}
} // namespace

// The plug-in's objects and the order of their teardown. Loading can give up at several points, so
// the destructor has to cope with an instance that is only partly filled.
struct DirectVst3Host::Instance
{
    IPtr<IComponent> component;
    IPtr<IAudioProcessor> processor;
    IPtr<IEditController> controller;
    IPtr<IConnectionPoint> componentConnection, controllerConnection;
    // Set only after setActive (true) has succeeded, which also means that the component exists.
    bool active = false;

    ~Instance()
    {
        // Teardown goes backwards through loading: deactivate, disconnect the two halves, take the
        // handler away, then terminate. The IPtr members drop their references only after this
        // body has run.
        if (active)
            component->setActive (false);
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            componentConnection->disconnect (controllerConnection);
            controllerConnection->disconnect (componentConnection);
        }
        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
        }
        if (component != nullptr)
            component->terminate();
    }
};

std::unique_ptr<DirectVst3Host> DirectVst3Host::load (const juce::File& bundle, double sampleRate, int blockSize)
{
    auto* factory = factoryOf (bundle);
    if (factory == nullptr)
        return nullptr;

    auto instance = std::make_unique<Instance>();
    // Takes the first audio effect class that can really be created; one whose creation fails is
    // passed over and the next is tried.
    for (int32 i = 0; i < factory->countClasses() && instance->component == nullptr; ++i)
    {
        PClassInfo info{};
        if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;
        IComponent* component = nullptr;
        if (factory->createInstance (info.cid, IComponent::iid, (void**) &component) == kResultOk)
            instance->component = IPtr<IComponent> (component, false);
    }
    if (instance->component == nullptr || instance->component->initialize (hostContext()) != kResultOk)
    {
        ADD_FAILURE() << "no audio effect could be made of " << bundle.getFullPathName();
        return nullptr;
    }

    TUID controllerClass{};
    IEditController* controller = nullptr;
    if (instance->component->getControllerClassId (controllerClass) != kResultOk ||
        factory->createInstance (controllerClass, IEditController::iid, (void**) &controller) != kResultOk)
    {
        ADD_FAILURE() << "no edit controller";
        return nullptr;
    }
    // Held by the instance before it is initialised, so that an early return below still releases
    // it.
    instance->controller = IPtr<IEditController> (controller, false);
    instance->processor = queried<IAudioProcessor> (instance->component);
    instance->componentConnection = queried<IConnectionPoint> (instance->component);
    instance->controllerConnection = queried<IConnectionPoint> (instance->controller);
    if (instance->controller->initialize (hostContext()) != kResultOk || instance->processor == nullptr ||
        instance->componentConnection == nullptr || instance->controllerConnection == nullptr)
    {
        ADD_FAILURE() << "the controller or the processor did not start";
        return nullptr;
    }
    // Each half gets the other directly, and both directions are needed for messages to pass both
    // ways.
    instance->componentConnection->connect (instance->controllerConnection);
    instance->controllerConnection->connect (instance->componentConnection);

    std::unique_ptr<DirectVst3Host> host (new DirectVst3Host (std::move (instance), sampleRate, blockSize));
    auto& made = *host->instance;
    // The host is itself the component handler, so it has to exist before the controller can be
    // given one.
    made.controller->setComponentHandler (host.get());

    std::array<SpeakerArrangement, numBuses> stereo{ SpeakerArr::kStereo, SpeakerArr::kStereo };
    // A refusal fails the test but loading goes on, unlike the failures that return null.
    if (made.processor->setBusArrangements (stereo.data(), numBuses, stereo.data(), numBuses) != kResultTrue)
        ADD_FAILURE() << "the plug-in refused two stereo inputs and two stereo outputs";
    for (auto direction : { kInput, kOutput })
        for (int32 bus = 0; bus < made.component->getBusCount (kAudio, direction); ++bus)
            made.component->activateBus (kAudio, direction, bus, true);
    // VST3 wants the setup made while the component is inactive, so this comes after the buses and
    // before setActive. The block size given here is the largest the processor must expect, and
    // runAudio always uses exactly that.
    ProcessSetup setup{ kRealtime, kSample32, blockSize, sampleRate };
    if (made.processor->setupProcessing (setup) != kResultOk || made.component->setActive (true) != kResultOk)
    {
        ADD_FAILURE() << "the plug-in did not activate";
        return nullptr;
    }
    made.active = true;

    // As hosts do with a new instance: the controller starts from the component's state (JUCE's reads
    // the processor's values then; before, it answers each parameter's default).
    if (!host->setComponentState (host->getState()))
        ADD_FAILURE() << "the controller refused the component's state";

    // Runs after the controller has taken the state, so the host starts from the real values. The
    // parameter list is still empty until here, so a restart with changed values during the steps
    // above queues nothing.
    for (int32 i = 0; i < made.controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (made.controller->getParameterInfo (i, info) == kResultOk &&
            (info.flags & ParameterInfo::kCanAutomate) != 0 &&
            (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsHidden)) == 0)
        {
            host->parameters.push_back (info.id);
            host->hostValues[info.id] = made.controller->getParamNormalized (info.id);
        }
    }
    return host;
}

DirectVst3Host::DirectVst3Host (std::unique_ptr<Instance> instanceToUse, double sampleRate, int blockSize)
    : instance (std::move (instanceToUse))
    , rate (sampleRate)
    , samplesPerBlock (blockSize)
{
}

DirectVst3Host::~DirectVst3Host()
{
    // The audio thread uses the instance, so it is joined first. The instance is then dropped by
    // hand: as the first member declared it would otherwise go last, after the lock and the lists
    // that a late performEdit from the plug-in needs.
    stopProcessing();
    instance.reset();
}

DirectVst3Host::ParamID DirectVst3Host::findParameter (const juce::String& title) const
{
    // Searches all the controller's parameters, not just those that can be automated, and the
    // first exact title wins. An ID found here may therefore have no host value yet.
    for (int32 i = 0; i < instance->controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (instance->controller->getParameterInfo (i, info) == kResultOk &&
            juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == title)
            return info.id;
    }
    return kNoParamId;
}

double DirectVst3Host::getHostValue (ParamID id) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = hostValues.find (id);
    // Normalised values lie between 0 and 1, so -1 cannot be mistaken for one.
    return found != hostValues.end() ? found->second : -1.0;
}

double DirectVst3Host::getControllerValue (ParamID id) const
{
    return instance->controller->getParamNormalized (id);
}

void DirectVst3Host::edit (ParamID id, double value)
{
    // The value and its point change under one lock, so a block never sees one without the other.
    // With no blocks running, points pile up and all go out in the first block.
    const std::lock_guard<std::mutex> guard (lock);
    hostValues[id] = value;
    pending.push_back ({ id, value });
}

juce::MemoryBlock DirectVst3Host::getState() const
{
    // A new MemoryStream starts with one reference, which the IPtr takes over. The returned block
    // is a copy, so it outlives the stream.
    IPtr<MemoryStream> stream (new MemoryStream(), false);
    if (instance->component->getState (stream) != kResultOk)
    {
        ADD_FAILURE() << "the component gave no state";
        return {};
    }
    return { stream->getData(), (size_t) stream->getSize() };
}

bool DirectVst3Host::setState (const juce::MemoryBlock& state)
{
    // The stream works on memory it is given and wants it writable, so it gets a local copy that
    // lives until the call is over.
    auto bytes = state;
    IPtr<MemoryStream> stream (new MemoryStream (bytes.getData(), (TSize) bytes.getSize()), false);
    return instance->component->setState (stream) == kResultOk;
}

bool DirectVst3Host::setComponentState (const juce::MemoryBlock& state)
{
    auto bytes = state;
    IPtr<MemoryStream> stream (new MemoryStream (bytes.getData(), (TSize) bytes.getSize()), false);
    // JUCE's controller answers kNotImplemented from the SDK's base after it has read the values.
    const auto result = instance->controller->setComponentState (stream);
    return result == kResultOk || result == kNotImplemented;
}

void DirectVst3Host::startProcessing (std::chrono::steady_clock::time_point firstBlockAt)
{
    // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
    // joined first. Only then is the flag cleared, or the old thread could miss its order to stop.
    stopProcessing();
    stopping = false;
    audioThread = std::thread ([this, firstBlockAt] { runAudio (firstBlockAt); });
}

void DirectVst3Host::stopProcessing()
{
    // The thread looks at the flag between its sleeps and is not woken early: a stop before the
    // first block's time waits until that time has come.
    stopping = true;
    if (audioThread.joinable())
        audioThread.join();
}

bool DirectVst3Host::waitForBlocks (int count) const
{
    // The counter runs on across stops and starts, so the target is relative: at 40 blocks, a
    // count of 3 waits for 43. A block already under way counts as the first and may have taken
    // its points before an edit just made; a count of 2 covers that edit.
    const int target = blocks.load() + count;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (blocks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    return blocks.load() >= target;
}

void DirectVst3Host::runAudio (std::chrono::steady_clock::time_point firstBlockAt)
{
    std::this_thread::sleep_until (firstBlockAt);
    if (stopping.load())
        return;

    std::vector<float> silence ((size_t) (numBuses * channelsPerBus * samplesPerBlock), 0.0f);
    std::array<float*, numBuses * channelsPerBus> inputChannels{}, outputChannels{};
    std::vector<float> outputs (silence.size(), 0.0f);
    std::array<AudioBusBuffers, numBuses> inputBuses{}, outputBuses{};
    for (int bus = 0; bus < numBuses; ++bus)
    {
        for (int c = 0; c < channelsPerBus; ++c)
        {
            // Channels lie one after another in a single buffer: bus 1, channel 1 gives k = 3,
            // which with blocks of 512 starts at sample 1536.
            const auto k = (size_t) (bus * channelsPerBus + c);
            inputChannels[k] = silence.data() + k * (size_t) samplesPerBlock;
            outputChannels[k] = outputs.data() + k * (size_t) samplesPerBlock;
        }
        inputBuses[(size_t) bus].numChannels = channelsPerBus;
        inputBuses[(size_t) bus].channelBuffers32 = inputChannels.data() + bus * channelsPerBus;
        outputBuses[(size_t) bus].numChannels = channelsPerBus;
        outputBuses[(size_t) bus].channelBuffers32 = outputChannels.data() + bus * channelsPerBus;
    }

    // Its state flags stay zero, so the plug-in is not told that the transport is playing.
    ProcessContext context{};
    context.sampleRate = rate;
    Changes in, out;
    // Filled once, since everything it points to lives as long as the loop; only the contents of
    // the queues and buffers change between blocks.
    ProcessData data;
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samplesPerBlock;
    data.numInputs = numBuses;
    data.numOutputs = numBuses;
    data.inputs = inputBuses.data();
    data.outputs = outputBuses.data();
    data.inputParameterChanges = &in;
    data.outputParameterChanges = &out;
    data.processContext = &context;

    auto& processor = *instance->processor;
    processor.setProcessing (true);
    // The length of a block in whole microseconds: 512 samples at 48000 Hz give 10666.
    const auto blockTime = std::chrono::microseconds ((long long) (1.0e6 * samplesPerBlock / rate));
    for (auto next = firstBlockAt; !stopping.load(); next += blockTime)
    {
        std::vector<Point> points;
        {
            // The lock is held just for the swap. It must be free during process, because a
            // plug-in that calls performEdit from there would otherwise wait for a lock its own
            // thread holds.
            const std::lock_guard<std::mutex> guard (lock);
            points.swap (pending);
        }
        in.clear();
        out.clear();
        for (const auto& point : points)
        {
            int32 index = 0, pointIndex = 0;
            // Every point sits at offset 0, so an edit takes effect from the start of the block.
            if (auto* queue = in.addParameterData (point.id, index))
                queue->addPoint (0, point.value, pointIndex);
        }

        processor.process (data);

        {
            const std::lock_guard<std::mutex> guard (lock);
            for (int32 i = 0; i < out.getParameterCount(); ++i)
            {
                auto* queue = out.getParameterData (i);
                int32 offset = 0;
                ParamValue value = 0.0;
                // The last point is the value at the end of the block. An empty queue asks for
                // point -1, is refused, and leaves the host's value alone.
                if (queue != nullptr && queue->getPoint (queue->getPointCount() - 1, offset, value) == kResultOk)
                    hostValues[queue->getParameterId()] = value;
            }
        }
        context.projectTimeSamples += samplesPerBlock;
        blocks.fetch_add (1);
        // Waits for a fixed time rather than a fixed span, so a late block does not shift the
        // rest: those after it run without a pause until they have caught up.
        std::this_thread::sleep_until (next + blockTime);
    }
    processor.setProcessing (false);
}

tresult PLUGIN_API DirectVst3Host::beginEdit (ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API DirectVst3Host::performEdit (ParamID id, ParamValue value)
{
    // Takes the same path as the host's own edit, so the host's value already agrees when a
    // restart follows and the change is not queued twice.
    edit (id, value);
    return kResultOk;
}

tresult PLUGIN_API DirectVst3Host::endEdit (ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API DirectVst3Host::restartComponent (int32 flags)
{
    // Other restart flags are accepted without any action.
    if ((flags & kParamValuesChanged) == 0)
        return kResultOk;
    const std::lock_guard<std::mutex> guard (lock);
    // Only parameters whose value differs are queued: if one of a hundred moved, the next block
    // gets one point.
    for (const auto id : parameters)
        if (const auto value = instance->controller->getParamNormalized (id); value != hostValues[id])
        {
            hostValues[id] = value;
            pending.push_back ({ id, value });
        }
    return kResultOk;
}

tresult PLUGIN_API DirectVst3Host::queryInterface (const TUID iid, void** object)
{
    if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, IComponentHandler::iid))
    {
        *object = static_cast<IComponentHandler*> (this);
        return kResultOk;
    }
    *object = nullptr;
    return kNoInterface;
}
} // namespace parvane::test
