#include "effects/AudioVisualAP.h"

#include "hosting/InternalEffectFactory.h"

namespace
{
const bool isRegistered = InternalEffectFactory::registerBuilder (
    audioVisualEffectType, [] { return std::unique_ptr<InternalPlugin> (new AudioVisualAP()); });
} // namespace

AudioVisualAP::AudioVisualAP()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = audioVisualEffectType;
    analyser.presetsEnabled = false;
    // Until the first preparation chooses its own size (4096 samples).
    analyser.setFFTSize (4000);
    analyser.setBarRecording (true);
    registerParametersAndUser();
}

AudioVisualAP::~AudioVisualAP()
{
    stopLoadSaveThread();
    // Asked to stop and waited for, before the analyser it reads goes.
    history.stop();
}

void AudioVisualAP::prepareInternal (double rate, int blockSize)
{
    const bool isRateKnown = sharedData->getSampleRate() > 0.0;
    analyser.prepareToPlay (rate, blockSize);
    // Started here rather than from the first block: starting a thread on the audio thread would
    // create an operating-system thread there.
    if (isRateKnown)
        history.start();
}

void AudioVisualAP::setPlayHead (juce::AudioPlayHead* playHead)
{
    InternalPlugin::setPlayHead (playHead);
    analyser.setPlayHead (playHead);
}

void AudioVisualAP::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (sharedData->getSampleRate() <= 0.0)
        return;
    // The analyser only reads the block: its feed is called directly rather than through a frame
    // of its own.
    analyser.processInternal (buffer, midi);
}

void AudioVisualAP::loadExtraState (juce::ValueTree)
{
    sendChangeMessage();
}
