/*
 * Applies a gain with optional inversion to each block and gives tests a view of all live
 * processors at once. Constructors and the destructor keep a shared list of instances under a
 * lock, which the exported C functions read, while two atomics shared by all instances carry the
 * state read count and the padding size. State is a plain byte sequence without names or version,
 * so getStateInformation, setStateInformation and the order of the addParameter calls must change
 * together.
 */
#include "TestGainProcessor.h"

#include "TestGainControl.h"

#include <atomic>

// Keeps the functions visible to dlsym even when the module is built with hidden symbols.
#define PARVANE_TEST_GAIN_EXPORT __attribute__ ((visibility ("default")))

namespace
{
std::atomic<long long> stateReads{ 0 };
std::atomic<long long> statePaddingBytes{ 0 };

// The live instances, for the exported functions.
juce::CriticalSection& instancesLock()
{
    // Built on first use, so it is ready whenever the first instance or exported call needs it,
    // whatever the order of static initialisation.
    static juce::CriticalSection lock;
    return lock;
}

juce::Array<TestGainProcessor*>& instances()
{
    static juce::Array<TestGainProcessor*> list;
    return list;
}
} // namespace

extern "C" PARVANE_TEST_GAIN_EXPORT long long parvaneTestGainStateReads()
{
    return stateReads.load();
}

extern "C" PARVANE_TEST_GAIN_EXPORT void parvaneTestGainSetStatePadding (long long bytes)
{
    // A negative size becomes 0, which switches the padding off.
    statePaddingBytes.store (juce::jmax (0LL, bytes));
}

extern "C" PARVANE_TEST_GAIN_EXPORT int parvaneTestGainReportOwnChange()
{
    juce::Array<TestGainProcessor*> told;
    {
        // Only the copy is made under the lock, so host code called from reportOwnChange does not
        // run while it is held. The copied pointers own nothing: the instances must stay alive
        // until the loop ends.
        const juce::ScopedLock sl (instancesLock());
        told = instances();
    }
    for (auto* instance : told)
        instance->reportOwnChange();
    return told.size();
}

TestGainProcessor::TestGainProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // One decimal, so a host reads the range ends as the plain numbers "-12.0" and "12.0".
    const auto gainAttributes = juce::AudioParameterFloatAttributes().withLabel ("dB").withStringFromValueFunction (
        [] (float value, int) { return juce::String (value, 1); });
    // addParameter takes ownership, so this pointer stays valid as long as the processor lives.
    gainDb = new juce::AudioParameterFloat (juce::ParameterID{ "gain", 1 }, "Gain",
                                            juce::NormalisableRange<float> (-12.0f, 12.0f), 0.0f, gainAttributes);
    addParameter (gainDb);

    isInverted = new juce::AudioParameterBool (juce::ParameterID{ "invert", 1 }, "Invert", false);
    addParameter (isInverted);

    for (int i = 1; i <= numSpareParameters; ++i)
        addParameter (new juce::AudioParameterFloat (juce::ParameterID{ "spare" + juce::String (i), 1 },
                                                     "Spare " + juce::String (i),
                                                     juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));

    // Registering comes last, so an exported call cannot find an instance whose parameters are not
    // there yet.
    const juce::ScopedLock sl (instancesLock());
    instances().add (this);
}

TestGainProcessor::~TestGainProcessor()
{
    const juce::ScopedLock sl (instancesLock());
    instances().removeFirstMatchingValue (this);
}

void TestGainProcessor::reportOwnChange()
{
    // Counted before the host is told, so a host that asks for the state in response already gets
    // the new count.
    ++ownChanges;
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

const juce::String TestGainProcessor::getName() const
{
    return "ParvaneTestGain";
}

void TestGainProcessor::prepareToPlay (double, int) {}

void TestGainProcessor::releaseResources() {}

bool TestGainProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Input and output must match, so mono to stereo is refused.
    const auto& output = layouts.getMainOutputChannelSet();
    return (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo()) &&
           layouts.getMainInputChannelSet() == output;
}

void TestGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Both parameters are read once per block and applied without a ramp. For example, -12 dB
    // gives about 0.25, and about -0.25 when inverted.
    const float gain = juce::Decibels::decibelsToGain (gainDb->get(), -1000.0f) * (isInverted->get() ? -1.0f : 1.0f);
    const int numIn = getTotalNumInputChannels();

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // Channels beyond the inputs carry no signal and may hold leftovers, so they are silenced.
        if (channel < numIn)
            buffer.applyGain (channel, 0, buffer.getNumSamples(), gain);
        else
            buffer.clear (channel, 0, buffer.getNumSamples());
    }
}

bool TestGainProcessor::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* TestGainProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

double TestGainProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool TestGainProcessor::acceptsMidi() const
{
    return false;
}

bool TestGainProcessor::producesMidi() const
{
    return false;
}

int TestGainProcessor::getNumPrograms()
{
    return 1;
}

int TestGainProcessor::getCurrentProgram()
{
    return 0;
}

void TestGainProcessor::setCurrentProgram (int) {}

const juce::String TestGainProcessor::getProgramName (int)
{
    return "Default";
}

void TestGainProcessor::changeProgramName (int, const juce::String&) {}

void TestGainProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    ++stateReads;
    // False makes the stream replace what the block held instead of appending to it.
    juce::MemoryOutputStream stream (destination, false);

    // getValue is normalised to 0..1, so a gain of 0 dB is stored as 0.5.
    for (auto* parameter : getParameters())
        stream.writeFloat (parameter->getValue());
    stream.writeInt (ownChanges);
    // Loaded once, so the check and the write use the same size even if another thread changes it.
    if (const auto padding = statePaddingBytes.load(); padding > 0)
        stream.writeRepeatedByte (0, (size_t) padding);
}

void TestGainProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    juce::MemoryInputStream stream (data, (size_t) juce::jmax (0, sizeInBytes), false);

    for (auto* parameter : getParameters())
    {
        // A short state sets what it can: 10 bytes restore gain and invert, and the other
        // parameters keep their values.
        if (stream.getNumBytesRemaining() < (juce::int64) sizeof (float))
            break;

        const float value = stream.readFloat();
        // NaN would pass through jlimit, so it is skipped here. Its four bytes are already
        // consumed, which keeps the following values aligned.
        if (std::isfinite (value))
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
    }
    // Without a stored count the current one stays. Padding after it is left unread.
    if (stream.getNumBytesRemaining() >= (juce::int64) sizeof (int))
        ownChanges = stream.readInt();
}

// The plug-in entry that JUCE's VST3 wrapper calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TestGainProcessor();
}
