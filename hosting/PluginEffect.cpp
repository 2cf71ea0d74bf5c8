#include "hosting/PluginEffect.h"

#include "hosting/EffectsHost.h"
#include "frame/InternalPlugin.h"
#include "frame/UnsavedChangesMark.h"
#include "hosting/PluginWindow.h"
#include "base/ThreadChecks.h"
#include "dsp/BlockSum.h"
#include "frame/ViewRegistry.h"

#include <utility>

namespace
{
const juce::Colour enabledGold (0xffffd700);
const juce::Colour liveLightBlue (0xffadd8e6);
constexpr int numFixedMappedParams = 10;
constexpr int maxParamTextLength = 10;
const juce::Identifier stateID ("state");
const juce::Identifier pluginNameID ("pluginName");
// Written only where an unsaved mark compares a slot (never into a saved state): how many changes
// of its own the plug-in reported.
const juce::Identifier ownChangeReportsID ("ownChangeReports");
// Also only there: how many moves of its parameters it made or was given.
const juce::Identifier parameterMovesID ("parameterMoves");

// The slot whose mapped parameters the calling thread writes itself, taking the plug-in's values
// over: those writes are no moves of the controls. Constant-initialised, so reading it never
// allocates or locks.
thread_local const PluginEffect* takingOverPluginValues = nullptr;

struct TakingOverPluginValues
{
    explicit TakingOverPluginValues (const PluginEffect& slot) noexcept
        : previous (std::exchange (takingOverPluginValues, &slot))
    {
    }
    ~TakingOverPluginValues() { takingOverPluginValues = previous; }
    TakingOverPluginValues (const TakingOverPluginValues&) = delete;
    TakingOverPluginValues& operator= (const TakingOverPluginValues&) = delete;

    const PluginEffect* const previous;
};

// Chains saved before internal effects stored their whole session hold, under the same child, only
// the value states of the effect's parameters. A session always has its strips.
bool isParameterOnlyState (const juce::ValueTree& child)
{
    return !child.getChildWithName ("inNode").isValid() && !child.getChildWithName ("outNode").isValid();
}

void restoreParameterOnlyState (InternalPlugin& effect, const juce::ValueTree& child)
{
    for (int i = 0; i < effect.getNumParams(); ++i)
        if (auto* p = effect.getParam (i))
            p->loadValueState (child);
}

// A parameter text that reads as a plain number ("-12.0", "5").
bool isPlainNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789.-");
}
} // namespace

// ---- Construction ------------------------------------------------------------------------------

PluginEffect::PluginEffect (EffectsHost* owningChain)
    : AudioNode ({})
    , chain (owningChain)
    , sharedData (MySharedData::getInstance())
{
    // Only the slot's meters read the strip's levels.
    setMeteredOnDemand (true);
    buildOwnParameters();

    for (int i = 0; i < numFixedMappedParams; ++i)
        addMappedParameter (i)->setName ("p" + juce::String (i));

    midiCopy.ensureSize (midiScratchBytes);
    mixRamp.setLengthAndJump (mixRampSamples);
}

void PluginEffect::listenToOwnParameters()
{
    enabledParam->addChangeListener (this);
    liveParam->addChangeListener (this);
    for (int i = 0; i < numFixedMappedParams && i < params.size(); ++i)
        params[i]->addChangeListener (this);
}

PluginEffect::~PluginEffect()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    enabledParam->removeChangeListener (this);
    liveParam->removeChangeListener (this);
    for (auto* p : params)
        p->removeChangeListener (this);

    // A window shows the processor without owning it: it goes before the processor does.
    retire (swapIn (nullptr, nullptr));
    // The plug-in reports no more.
    reportedChangeHandOff.cancel();
}

MidiParam* PluginEffect::addMappedParameter (int index)
{
    auto* p = new MidiParam ("plugEffectParam" + juce::String (index), juce::NormalisableRange<float> (0.0f, 1.0f));
    // Before any other thread can reach the parameter.
    p->onValueChange = [this] { mappedParameterMoved(); };
    return addParam (p);
}

void PluginEffect::buildOwnParameters()
{
    enabledParam = std::make_unique<MidiParam> ("enabled", juce::NormalisableRange<float> (0.0f, 1.0f));
    enabledParam->setTriggerMode (0);
    enabledParam->setDefaultValue (1.0f, true);
    enabledParam->setNormalisedValue (1.0f, false, 0.0);
    enabledParam->setColour (enabledGold);
    enabledParam->setEnabled (true);

    mixParam = std::make_unique<MidiParam> ("Mix", juce::NormalisableRange<float> (0.0f, 100.0f));
    mixParam->setUnits ("%");
    mixParam->setDefaultValue (1.0f, true);
    mixParam->setNormalisedValue (1.0f, false, 0.0);

    liveParam = std::make_unique<MidiParam> ("Live", juce::NormalisableRange<float> (0.0f, 1.0f));
    liveParam->setTriggerMode (0);
    liveParam->setNormalisedValue (0.0f, false, 0.0);
    liveParam->setColour (liveLightBlue);
}

// After an internal effect leaves, "enabled", "Mix" and "Live" stop sharing its value objects and
// get values of their own again.
void PluginEffect::resetOwnParameters()
{
    const bool wasEnabled = enabledParam->getCurrentValue() != 0.0f;
    const float mix = mixParam->getNormalisedValue();

    enabledParam->linkTo (nullptr, false);
    enabledParam->setName ("enabled");
    enabledParam->setTriggerMode (0);
    enabledParam->setDefaultValue (1.0f, true);
    enabledParam->setNormalisedValue (wasEnabled ? 1.0f : 0.0f, false, 0.0);

    mixParam->linkTo (nullptr, false);
    mixParam->setName ("Mix");
    mixParam->setRange (0.0f, 100.0f);
    mixParam->setUnits ("%");
    mixParam->setDefaultValue (1.0f, true);
    mixParam->setNormalisedValue (mix, false, 0.0);

    liveParam->linkTo (nullptr, false);
    liveParam->setName ("Live");
    liveParam->setTriggerMode (0);
    liveParam->setNormalisedValue (0.0f, false, 0.0);

    for (int i = 0; i < params.size(); ++i)
    {
        params[i]->linkTo (nullptr, false);
        params[i]->setName ("p" + juce::String (i));
    }
}

std::function<void (const juce::String&)>& PluginEffect::errorReporter()
{
    static std::function<void (const juce::String&)> reporter = [] (const juce::String& errorText)
    {
        if (ThreadChecks::isMessageThread())
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                    "Sorry, Plugin cannot load.\n\n" + errorText);
    };
    return reporter;
}

// ---- Queries -----------------------------------------------------------------------------------

int PluginEffect::getSlotIndex() const
{
    if (auto* c = chain.get())
        for (int i = 0; i < c->getNumSlots(); ++i)
            if (c->getEffect (i) == this)
                return i;
    return -1;
}

juce::String PluginEffect::getPluginName() const
{
    if (auto* p = hostedForReads.load())
        return p->getName();
    return "Effect";
}

juce::PluginDescription PluginEffect::getHostedDescription() const
{
    juce::PluginDescription d;
    if (auto* p = hostedForReads.load())
        p->fillInPluginDescription (d);
    return d;
}

bool PluginEffect::isHostedEffectLoading() const
{
    // The message thread is the only one that replaces and deletes the hosted effect, so it may read
    // it freely. Other threads (the audio thread folds this into its processor's loading state)
    // read it only under the lock, never waiting for it. A busy lock is a swap, a remap or a restore
    // in progress, not a session load: the slot passes its blocks on meanwhile, and the owner must
    // not drop to its dry signal for every block in which the message thread holds the lock.
    //
    // A slot without an internal effect has nothing to load, and most slots are so: the pointer is
    // only compared, never followed, so neither the lock nor the thread's name is needed to tell.
    if (nativeForReads.load (std::memory_order_acquire) == nullptr)
        return false;

    if (ThreadChecks::actsAsMessageThread())
    {
        auto* native = nativeForReads.load();
        return native != nullptr && native->isLoading();
    }

    const juce::ScopedTryLock sl (lock);
    if (!sl.isLocked())
        return false;
    auto* native = nativeForReads.load();
    return native != nullptr && native->isLoading();
}

ParameterValueObject* PluginEffect::getValueObject (int i) const
{
    return hasProcessor() ? ObjectWithParamArray::getValueObject (i) : nullptr;
}

// ---- Preparation -------------------------------------------------------------------------------

void PluginEffect::sizeBuffersFor (const juce::AudioProcessor& processor)
{
    const int channels =
        juce::jmax (maxWetChannels, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    const int samples = juce::jmax (1, 4 * juce::jmax (preparedBlockSize, sharedData->getBlockSize()));
    if (wetCapacityChannels < channels || wetCapacitySamples < samples)
    {
        // Never under the audio thread: the caller holds the lock, or the processor is not live.
        const juce::ScopedLock sl (lock);
        reserveWetBuffer (juce::jmax (channels, wetCapacityChannels), juce::jmax (samples, wetCapacitySamples));
    }
}

void PluginEffect::reserveWetBuffer (int channels, int samples)
{
    wetBuffer.setSize (channels, samples);
    wetCapacityChannels = channels;
    wetCapacitySamples = samples;
}

void PluginEffect::prepare (double sampleRate, int blockSize)
{
    // From the owner's prepareToPlay, on whatever thread the host prepares on, while no block runs;
    // the slot's lock keeps a swap of the hosted processor out meanwhile.
    preparedRate = sampleRate;
    preparedBlockSize = juce::jmax (1, blockSize);

    const juce::ScopedLock sl (lock);
    reserveWetBuffer (juce::jmax (maxWetChannels, wetCapacityChannels), 4 * preparedBlockSize);
    midiCopy.ensureSize (midiScratchBytes);
    if (hosted != nullptr)
    {
        sizeBuffersFor (*hosted);
        hosted->prepareToPlay (sampleRate, preparedBlockSize);
    }
}

void PluginEffect::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    playHead = newPlayHead;
    if (auto* p = hostedForReads.load())
        p->setPlayHead (newPlayHead);
}

// ---- Loading -----------------------------------------------------------------------------------

std::unique_ptr<juce::AudioPluginInstance> PluginEffect::swapIn (std::unique_ptr<juce::AudioPluginInstance> next,
                                                                 InternalPlugin* nextNative)
{
    const juce::ScopedLock sl (lock);
    auto old = std::move (hosted);
    hosted = std::move (next);
    hostedForReads.store (hosted.get());
    nativeForReads.store (hosted != nullptr ? nextNative : nullptr);
    return old;
}

void PluginEffect::retire (std::unique_ptr<juce::AudioPluginInstance> old)
{
    if (old == nullptr)
        return;
    // Rows that embed the processor's panel drop it while the processor is still whole.
    ViewRegistry::processorReleased (old.get());
    PluginWindow::closeWindowsFor (old.get());
    old->removeListener (this);
    old->suspendProcessing (true);
    // The slot owns the effect, so it ends the effect's load/save pass before any of the effect
    // goes: a pass runs the effect's own overrides, and the effect's destructor runs before the
    // frame's could end it.
    if (auto* native = dynamic_cast<InternalPlugin*> (old.get()))
        native->stopLoadSaveThread();
    old->releaseResources();
    old.reset();
}

bool PluginEffect::loadExternalPlugin (const juce::PluginDescription& description)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    // Only plug-ins the user's scan found are ever loaded; a stored identifier cannot name a file.
    const auto wanted = description.createIdentifierString();
    auto known = sharedData->knownPlugins.getTypeForIdentifierString (wanted);
    if (known == nullptr)
        return false;

    const double rate = preparedRate > 0.0 ? preparedRate : sharedData->getSampleRate();
    const int block = preparedBlockSize > 0 ? preparedBlockSize : sharedData->getBlockSize();

    // Creation, preparation and the saved state happen here, off the lock: the audio thread keeps
    // running the slot's present processor meanwhile.
    juce::String error;
    auto instance = sharedData->formatManager.createPluginInstance (*known, rate, block, error);
    if (instance == nullptr || error.isNotEmpty())
    {
        instance.reset();
        if (auto& report = errorReporter())
            report (error);
        return false;
    }

    juce::AudioProcessor::BusesLayout layout;
    if (!known->isInstrument)
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    instance->setBusesLayout (layout); // a refusal keeps the plug-in's own layout

    instance->prepareToPlay (rate, block);
    instance->setPlayHead (playHead);
    if (savedState.isValid())
        restoreExternalState (*instance, savedState);
    instance->addListener (this);

    sizeBuffersFor (*instance);
    const bool replacesNativeEffect = isNativeEffect();
    auto old = swapIn (std::move (instance), nullptr);
    identifier = wanted;
    if (replacesNativeEffect)
    {
        const juce::ScopedLock sl (lock);
        resetOwnParameters();
    }
    retire (std::move (old));

    enabledParam->setEnabled (true);
    mapParameters();
    if (auto* p = hostedForReads.load())
        p->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    sendChangeMessage();
    return true;
}

bool PluginEffect::installNativeEffect (std::unique_ptr<InternalPlugin> newEffect)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (newEffect == nullptr)
        return false;

    juce::PluginDescription d;
    newEffect->fillInPluginDescription (d);

    // The shared (real) rate: a raised rate would run every time constant of the effect too fast.
    const double rate = preparedRate > 0.0 ? preparedRate : sharedData->getSampleRate();
    const int block = preparedBlockSize > 0 ? preparedBlockSize : sharedData->getBlockSize();
    newEffect->addListener (this);
    newEffect->prepareToPlay (rate, block);
    newEffect->setPlayHead (playHead);

    sizeBuffersFor (*newEffect);
    auto* native = newEffect.get();
    auto old = swapIn (std::move (newEffect), native);
    identifier = d.createIdentifierString();
    retire (std::move (old));

    enabledParam->setEnabled (true);
    native->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
    mapParameters();
    return true;
}

void PluginEffect::unloadProcessor()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (hosted == nullptr)
        return;

    auto old = swapIn (nullptr, nullptr);
    identifier.clear();
    {
        const juce::ScopedLock sl (lock);
        resetOwnParameters();
    }
    enabledParam->setNormalisedValue (0.0f, true, 0.0);
    enabledParam->setEnabled (false);
    retire (std::move (old));
    sendChangeMessage();
}

// ---- Parameter mapping -------------------------------------------------------------------------

void PluginEffect::mapParameters()
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (hosted == nullptr || juce::Thread::currentThreadShouldExit())
        return;

    {
        // Relinking changes which value objects the audio thread reads: the slot passes its
        // blocks on meanwhile.
        const juce::ScopedLock sl (lock);

        if (auto* native = nativeForReads.load())
        {
            enabledParam->linkTo (native->enabledParam.get(), true);
            liveParam->linkTo (native->liveParam.get(), true);
            mixParam->linkTo (native->mixParam.get(), true);
            linkParamsTo (native);
        }
        else
        {
            mapExternalParameters (*hosted);
        }
    }

    hosted->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    sendChangeMessage();
}

void PluginEffect::mapExternalParameters (juce::AudioPluginInstance& processor)
{
    // The mapped parameters take the plug-in's ranges and values: no control moves.
    const TakingOverPluginValues takingOver (*this);
    const auto& pluginParams = processor.getParameters();
    for (int i = 0; i < pluginParams.size(); ++i)
    {
        auto* source = pluginParams[i];
        if (i >= params.size())
            addMappedParameter (i + 1)->addChangeListener (this);

        auto* own = params[i];
        const auto lo = source->getText (0.0f, maxParamTextLength).trim();
        const auto hi = source->getText (1.0f, maxParamTextLength).trim();
        own->setName (source->getName (maxParamTextLength));
        own->setSkew (1.0f);

        if (isPlainNumber (lo) && isPlainNumber (hi) && lo.getFloatValue() < hi.getFloatValue())
        {
            own->setRange (lo.getFloatValue(), hi.getFloatValue());
            own->setCurrentRange (lo.getFloatValue(), hi.getFloatValue());
            own->setDefaultValue (source->getDefaultValue(), true);
            own->setUnits (source->getLabel());
        }
        else
        {
            own->setRange (0.0f, 1.0f);
            own->setCurrentRange (0.0f, 1.0f);
            own->setDefaultValue (source->getDefaultValue(), true);
            own->setUnits ({});
        }

        // The mapped parameter takes the plug-in's value: a value left from the slot's previous
        // occupant would otherwise be pushed into the new plug-in with the next change message.
        own->setNormalisedValue (source->getValue(), false, 0.0);
    }
}

void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor* processor, int index, float newValue)
{
    if (processor == nullptr || processor != hostedForReads.load() || isNativeEffect())
        return;
    if (index < 0 || index >= processor->getParameters().size() || index >= params.size())
        return;
    auto* own = params[index];
    const float before = own->getValue();
    if (before == newValue)
        return;
    // Change messages are posted only from the message thread; elsewhere the value is set quietly
    // and the views pick it up when they next read it. Either way the plug-in's own move is an
    // edit of the session that saves the slot. A value the mapped parameter holds already (JUCE's
    // VST3 host tells every value again once a state was set) is no move.
    const bool notify = ThreadChecks::mayDoMessageThreadWork();
    {
        const TakingOverPluginValues takingOver (*this);
        own->setNormalisedValue (newValue, notify, 0.0);
    }
    if (own->getValue() == before)
        return;
    if (!notify)
        if (auto* vo = own->getValueObject())
            vo->noteSessionEdit();
    noteParameterMove();
}

void PluginEffect::mappedParameterMoved() noexcept
{
    // An internal effect's session follows its own parameters; an empty slot has nothing to move.
    if (takingOverPluginValues == this || hostedForReads.load (std::memory_order_acquire) == nullptr ||
        nativeForReads.load (std::memory_order_acquire) != nullptr)
        return;
    noteParameterMove();
}

void PluginEffect::noteParameterMove() noexcept
{
    parameterMoves.fetch_add (1, std::memory_order_acq_rel);
    SessionEdits::note (sessionPart.load (std::memory_order_acquire));
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // The plug-in says that its state changed beyond its parameters (a file loaded in its own
    // window): the unsaved marks learn of it from this report, never from the state itself.
    if (details.nonParameterStateChanged)
    {
        ownChangeReports.fetch_add (1, std::memory_order_acq_rel);
        SessionEdits::note (sessionPart.load (std::memory_order_acquire));
    }
    // A plug-in may report from a thread of its own: posting takes the message queue's lock and may
    // allocate, so the change message is left to the message thread there.
    if (ThreadChecks::mayDoMessageThreadWork())
        sendChangeMessage();
    else
        reportedChangeHandOff.request();
}

void PluginEffect::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == liveParam.get())
    {
        setLive (liveParam->getCurrentValue() != 0.0f);
        return;
    }

    if (source == enabledParam.get())
    {
        const bool isOn = enabledParam->getCurrentValue() != 0.0f;
        for (auto* p : params)
            p->setEnabled (isOn);
        sendChangeMessage();
        return;
    }

    auto* processor = hostedForReads.load();
    if (processor == nullptr || isNativeEffect())
        return;

    for (int i = 0; i < params.size(); ++i)
    {
        if (source != params[i])
            continue;
        const auto& pluginParams = processor->getParameters();
        if (i < pluginParams.size() && pluginParams[i]->getValue() != params[i]->getValue())
            pluginParams[i]->setValue (params[i]->getValue());
        return;
    }
}

void PluginEffect::setLive (bool isLive)
{
    liveParam->setNormalisedValue (isLive ? 1.0f : 0.0f, false, 0.0);
    enabledParam->setTriggerMode (isLive ? 1 : 0);
    enabledParam->setColour (isLive ? liveLightBlue : enabledGold);
    enabledParam->sendChangeMessage();
}

// ---- State -------------------------------------------------------------------------------------

void PluginEffect::saveState (juce::ValueTree tree)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (hosted == nullptr)
        return;

    enabledParam->saveValueState (tree);
    mixParam->saveValueState (tree);
    liveParam->saveValueState (tree);

    if (identifier.isEmpty())
        return;

    if (auto* native = nativeForReads.load())
    {
        // The effect's whole session (parameters, strips, modulators, its own data), as a child of
        // its session type, with the store asset of its preset in front.
        native->fillStateTree (tree);
    }
    else if (UnsavedChangesMark::isPreviewingSave())
    {
        // An unsaved mark compares what a save would write: the plug-in's state may be megabytes
        // that only a save asks for. The counts of its own changes and of its parameters' moves
        // stand in for it, however many parameters it has.
        SessionEdits::attribute (sessionPart);
        tree.setProperty (ownChangeReportsID, (int) ownChangeReports.load (std::memory_order_acquire), nullptr);
        tree.setProperty (parameterMovesID, (int) parameterMoves.load (std::memory_order_acquire), nullptr);
    }
    else
    {
        juce::MemoryBlock block;
        hosted->getStateInformation (block);
        tree.setProperty (stateID, juce::String::toHexString (block.getData(), (int) block.getSize(), 1), nullptr);
    }
    tree.setProperty (pluginNameID, identifier, nullptr);
}

bool PluginEffect::restoreExternalState (juce::AudioProcessor& processor, const juce::ValueTree& state)
{
    const auto text = state.getProperty (stateID).toString().trim();
    if (text.isEmpty())
        return false;
    // Only hexadecimal byte pairs separated by blanks are plug-in state; anything else is damaged
    // and never reaches the plug-in.
    if (!text.containsOnly ("0123456789abcdefABCDEF \t\r\n"))
        return false;
    juce::MemoryBlock block;
    block.loadFromHexString (text);
    if (block.isEmpty())
        return false;
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

void PluginEffect::restoreState (juce::ValueTree state, bool includeProcessorState)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (hosted == nullptr || !state.isValid())
        return;

    enabledParam->loadValueState (state);
    mixParam->loadValueState (state);
    liveParam->loadValueState (state);
    setLive (liveParam->getCurrentValue() != 0.0f);

    if (auto* native = nativeForReads.load())
    {
        // The effect's session is stored under its own session type.
        const auto child = state.getChildWithName (native->getSessionType());
        if (child.isValid())
        {
            if (isParameterOnlyState (child))
                restoreParameterOnlyState (*native, child);
            else
                native->restoreFromTree (state); // applied on the effect's own load/save thread
            return;
        }
    }

    if (!includeProcessorState)
        return;
    // Onto the running processor: the slot passes its blocks on while the plug-in takes the state.
    const juce::ScopedLock sl (lock);
    restoreExternalState (*hosted, state);
}

// ---- Audio -------------------------------------------------------------------------------------

void PluginEffect::processBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    if (hostedForReads.load (std::memory_order_relaxed) == nullptr)
        return;

    const juce::ScopedTryLock sl (lock);
    if (!sl.isLocked())
        return; // a swap or restore is in progress: the block passes on unchanged

    auto* processor = hosted.get();
    const int n = buffer.getNumSamples();
    if (processor == nullptr || n <= 0)
        return;

    midiCopy.clear();
    midiCopy.addEvents (midi, 0, -1, 0);
    if (!midiCopy.isEmpty())
    {
        mixParam->processMidi (midiCopy, {}, -1.0f);
        enabledParam->processMidi (midiCopy, {}, -1.0f);
        for (auto* p : params)
            p->processMidi (midiCopy, {}, -1.0f);
    }

    // The wet buffer's storage was sized before the processor went live: no allocation here. It is
    // resized to each block within that storage, so the check is against the storage, not the
    // previous block.
    const int processorChannels =
        juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    const int wetChannels = processorChannels > 0 ? processorChannels : buffer.getNumChannels();
    if (wetChannels > wetCapacityChannels || n > wetCapacitySamples)
        return;
    wetBuffer.setSize (wetChannels, n, false, false, true);
    const bool inputIsClear = buffer.hasBeenCleared();
    for (int c = 0; c < wetChannels; ++c)
    {
        if (c < buffer.getNumChannels() && !inputIsClear)
            wetBuffer.copyFrom (c, 0, buffer, c, 0, n);
        else
            wetBuffer.clear (c, 0, n);
    }

    updateGainTargets();

    processor->processBlock (wetBuffer, midiCopy);

    auto* native = nativeForReads.load (std::memory_order_relaxed);
    // An internal effect whose own frame or own processing applies its Mix hands over the finished
    // blend: blending that with the dry signal again would apply the Mix twice.
    const bool isMixedAlready = native != nullptr && (native->mixesItself || native->mixWhenNested);
    float target = isMixedAlready ? 1.0f : juce::jlimit (0.0f, 1.0f, mixParam->getCurrentValue() / 100.0f);
    if (enabledParam->getCurrentValue() == 0.0f)
        target = 0.0f;
    if (native != nullptr && native->isLoading())
        target = 0.0f;

    const float t = mixRamp.getCurrentValue();
    mixRamp.setTargetValue (target);
    const float w = mixRamp.skip (n);

    // Resting fully wet, the dry share is 0 and the blend is the wet signal added to zeros: one pass
    // of wet + 0 (which turns -0 into +0 as the addition does) in place of clearing and adding.
    const bool isFullyWet = t == 1.0f && w == 1.0f && !buffer.hasBeenCleared();
    for (int c = 0; c < 2 && c < buffer.getNumChannels() && c < wetBuffer.getNumChannels(); ++c)
    {
        if (isFullyWet)
        {
            BlockSum::addConstant (buffer.getWritePointer (c), wetBuffer.getReadPointer (c), 0.0f, n);
            continue;
        }
        if (!buffer.hasBeenCleared())
            buffer.applyGainRamp (c, 0, n, 1.0f - t, 1.0f - w);
        buffer.addFromWithRamp (c, 0, wetBuffer.getReadPointer (c), n, t, w);
    }

    AudioNode::process (wetBuffer);
}
