#include "effects/MirebellProcessor.h"

#include "base/SharedFolders.h"
#include "content/DownloadLocations.h"
#include "effects/EffectParameters.h"
#include "hosting/InternalEffectFactory.h"

#include <cmath>

namespace
{
const juce::Identifier convFileID ("convFile");
// The convolution's own values (its Mix), kept apart from the effect's "Mix" of the same name.
const juce::Identifier convolutionID ("convolution");

const bool isRegistered = InternalEffectFactory::registerBuilder (
    mirebellEffectType, [] { return std::unique_ptr<InternalPlugin> (new MirebellProcessor()); });
} // namespace

MirebellProcessor::MirebellProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    juce::ignoreUnused (isRegistered);
    typeId = mirebellEffectType;

    mixMirror = addParam (new MidiParam ("Mix", *mixParam));
    mixMirror->setDefaultValue (0.85f, true);
    mixMirror->setNormalisedValue (0.85f, false, 0.0);

    // How hard the wet path drives the compressor.
    auto* preGain = compressor.getParam (CompressorProcessor::preGainIndex);
    pushParam = addParam (new MidiParam (preGain->getStateID().toString(), *preGain));
    pushParam->setName ("Push");

    preDelayParam = addParam (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelayParam->setRange (0.0f, 200.0f);
    preDelayParam->setCurrentRange (0.0f, 200.0f);
    preDelayParam->setUnits ("ms");
    preDelayParam->setDefaultValue (0.0f, true);
    preDelayParam->setSkewForCentre (15.0f);
    preDelayParam->setPlainValue (0.0f);

    const std::pair<int, const char*> bands[] = { { MultiBandEQProcessor::hiBand, "Hi" },
                                                  { MultiBandEQProcessor::midHiBand, "Mid Hi" },
                                                  { MultiBandEQProcessor::midBand, "Mid" },
                                                  { MultiBandEQProcessor::lowBand, "Lo" } };
    for (const auto& [band, displayName] : bands)
    {
        auto* source = equaliser.gainParams[(size_t) band];
        addParam (new MidiParam (source->getStateChildName().toString(), *source))->setName (displayName);
    }

    outMirror = addParam (new MidiParam (outNode.volume->getStateChildName().toString(), *outNode.volume));
    outMirror->setName ("Out");
    // 0 dB as the skewed strip range places it, so a reset lands on 0 dB.
    outMirror->setDefaultValue (outMirror->getValueObject()->convertTo0to1 (0.0f), true);

    equaliser.presetsEnabled = false;
    compressor.presetsEnabled = false;
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::thresholdIndex), -16.0f);
    compressor.getParam (CompressorProcessor::ratioIndex)->setNormalisedValue (0.75f, false, 0.0);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::autoReleaseIndex), 1.0f);
    EffectParameters::setExactValue (*compressor.getParam (CompressorProcessor::softClipIndex), 1.0f);
    holdPostGainAtUnity();
    presetsEnabled = false;
    mixesItself = true;
    // The convolution's Mix (on the "IR" panel) blends the impulse's input back into the wet path.
    convolver.mixWhenNested = true;
    registerParametersAndUser();

    // Queued when the preset is not on disk: the store's answer arrives later.
    loadPresetByName (initialPresetName, false);
}

MirebellProcessor::~MirebellProcessor()
{
    waitForLoadSaveThread();
}

juce::Result MirebellProcessor::setImpulse (const juce::File& file)
{
    return convolver.loadImpulse (file);
}

juce::File MirebellProcessor::getAssetFile()
{
    const auto path = urlToLocalFile (getAssetLink());
    return path.isNotEmpty() ? juce::File (path) : juce::File();
}

void MirebellProcessor::prepareInternal (double rate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, blockSize);
    if (wetBuffer.getNumSamples() != blockSize || wetBuffer.getNumChannels() != 2)
        wetBuffer.setSize (2, blockSize);
    convolver.prepareToPlay (rate, blockSize);
    compressor.prepareToPlay (rate, blockSize);
    equaliser.prepareToPlay (rate, blockSize);
    preDelay.prepare (rate, maxPreDelaySeconds);
    setLatencySamples (convolver.getLatencySamples());
}

void MirebellProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0)
        return;
    if (feedbackDetected.load (std::memory_order_relaxed))
    {
        buffer.clear();
        return;
    }
    if (wetBuffer.getNumSamples() != n || wetBuffer.getNumChannels() != 2)
        wetBuffer.setSize (2, n, false, false, true);

    for (int c = 0; c < 2; ++c)
        if (c < buffer.getNumChannels())
            wetBuffer.copyFrom (c, 0, buffer, c, 0, n);
        else
            wetBuffer.clear (c, 0, n);

    juce::AudioBuffer<float> wet (wetBuffer.getArrayOfWritePointers(), 2, n);
    convolver.processBlock (wet, midi);
    preDelay.process (wet, (float) (preDelayParam->getCurrentValue() * sampleRate / 1000.0));
    equaliser.processBlock (wet, midi);
    compressor.processBlock (wet, midi);

    const float m = juce::jlimit (0.0f, 1.0f, mixMirror->getNormalisedValue());
    const float wetGain = isBusy() ? 0.0f : m;
    buffer.applyGain (1.0f - m);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.addFrom (c, 0, wet, juce::jmin (c, 1), 0, n, wetGain);

    // The output level is the strip's Volume, which the frame applies after this: not here again.

    // A non-finite sample anywhere would spread through every later stage.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (!std::isfinite (buffer.getRMSLevel (c, 0, n)))
        {
            buffer.clear();
            break;
        }
}

void MirebellProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    convolver.setPlayHead (newPlayHead);
    compressor.setPlayHead (newPlayHead);
    equaliser.setPlayHead (newPlayHead);
}

void MirebellProcessor::saveExtraState (juce::ValueTree tree)
{
    const auto file = convolver.getImpulseFile();
    if (file.existsAsFile())
        tree.setProperty (convFileID, file.getFullPathName(), nullptr);
    equaliser.fillStateTree (tree);
    for (int i = 0; i < convolver.getNumParams(); ++i)
        if (auto* p = convolver.getParam (i))
            p->saveValueState (tree.getOrCreateChildWithName (convolutionID, nullptr));
}

void MirebellProcessor::loadExtraState (juce::ValueTree tree)
{
    convolver.reset();

    // The impulse loaded last (a user's own file) wins; a preset from another machine names a file
    // that is not here, and its asset brings the impulse instead.
    const juce::File saved (juce::File::isAbsolutePath (tree[convFileID].toString()) ? tree[convFileID].toString()
                                                                                     : juce::String());
    const auto asset = getAssetFile();
    if (saved.existsAsFile() && audioFileExtensions().contains (saved.getFileExtension().toLowerCase()))
        convolver.loadImpulse (saved);
    else if (asset.existsAsFile())
        convolver.loadImpulse (asset);

    equaliser.restoreFromTree (tree);
    // A session from before the convolution's values were kept gives them their defaults.
    const auto convolution = tree.getChildWithName (convolutionID);
    for (int i = 0; i < convolver.getNumParams(); ++i)
        if (auto* p = convolver.getParam (i))
            p->loadValueState (convolution.isValid() ? convolution : juce::ValueTree (convolutionID));
    holdPostGainAtUnity();
    if (auto* vo = mixMirror->getValueObject())
        vo->setIntegerValued (true);
    {
        const juce::ScopedLock sl (treeLock);
        metaTree.getOrCreateChildWithName ("asset", nullptr);
    }
    sendChangeMessage();
}

InternalPlugin::MediaToUpload MirebellProcessor::getMediaToUpload()
{
    // Whoever receives the preset fetches its impulse through the asset; an impulse that is the
    // asset's own file is in the store already.
    const auto file = convolver.getImpulseFile();
    if (!file.existsAsFile() || file == getAssetFile())
        return {};
    // The store's pack of impulses is the maker's to publish into; a user shares from their own pack.
    return { file, sharedData->hasDeveloperRights() ? juce::String (ConvolutionProcessor::impulsePackName)
                                                    : juce::String ("User") };
}

bool MirebellProcessor::takeUploadedMedia (const MediaToUpload& uploaded, const juce::ValueTree& clip)
{
    if (!InternalPlugin::takeUploadedMedia (uploaded, clip))
        return false;
    // The uploaded file's local copy plays from now on: the same audio, known to be the store's.
    if (const auto copy = getAssetFile(); copy.existsAsFile() && convolver.getImpulseFile() == uploaded.file)
        convolver.loadImpulse (copy);
    return true;
}

void MirebellProcessor::holdPostGainAtUnity()
{
    auto* postGain = compressor.getParam (CompressorProcessor::postGainIndex);
    if (postGain->getCurrentValue() != 0.0f)
        EffectParameters::setExactValue (*postGain, 0.0f);
}

void MirebellProcessor::handleDownloadReply (ApiReply reply)
{
    const juce::File file (reply.text);
    if (file != juce::File() && file == getAssetFile() && file.existsAsFile())
        convolver.loadImpulse (file);
}
