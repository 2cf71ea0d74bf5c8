#include "effects/ConvolutionProcessor.h"

#include "base/RegularFile.h"
#include "base/SharedFolders.h"
#include "content/AudioFileHeader.h"
#include "content/ConfinedPath.h"
#include "content/DownloadLocations.h"
#include "hosting/InternalEffectFactory.h"

#include <new>

namespace
{
const juce::Identifier fileID ("file");
const juce::Identifier presetNameID ("preset_name");
const juce::Identifier presetNameAltID ("presetName");

juce::ValueTree clipRecordOf (const juce::ValueTree& response)
{
    const auto clip = response.getChildWithName ("clip");
    return clip.isValid() ? clip : response;
}

juce::String requestField (const juce::URL& url, const juce::String& name)
{
    const int index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeId = convolutionEffectType;
    addParam (new MidiParam ("Mix", *mixParam));
    registerParametersAndUser();
    presetsEnabled = false;
    // The dry copy serves only the frame's mix (when an owner has it mix although nested).
    readsDryCopy = false;
    formats.registerBasicFormats();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    waitForLoadSaveThread();
}

juce::File ConvolutionProcessor::getImpulseFolder()
{
    return userMediaFolder().getChildFile ("1").getChildFile (impulsePackName);
}

juce::File ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

juce::String ConvolutionProcessor::getPendingStoreRequest() const
{
    const juce::ScopedLock sl (fileLock);
    return pendingRequest;
}

juce::Result ConvolutionProcessor::loadImpulse (const juce::File& file)
{
    if (file == juce::File() || !file.existsAsFile())
        return juce::Result::fail ("The impulse file does not exist: " + file.getFullPathName());

    const auto refuse = [&file] (const juce::String& why)
    {
        juce::Logger::writeToLog ("Impulse not loaded, " + why + ": " + file.getFullPathName());
        return juce::Result::fail ("The impulse file " + file.getFileName() + " cannot be loaded: " + why);
    };

    // Only a regular file is opened: a FIFO named like an impulse would hold this thread for good.
    juce::String whyNot;
    auto stream = RegularFile::openForReading (file, whyNot);
    if (stream == nullptr)
        return refuse (whyNot);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return refuse ("it is not readable audio");

    // Nothing is sized from the header before it is believed.
    if (const auto problem = AudioFileHeader::check (*reader, reader->lengthInSamples, file.getSize());
        problem.isNotEmpty())
        return refuse (problem.trimCharactersAtEnd ("."));
    if (reader->sampleRate > maxImpulseRateHz)
        return refuse ("its sample rate is not one audio is recorded at");

    // Three seconds of the file's own audio: bounded whatever rate the effect runs at (or before it
    // knows one).
    const auto maxSamples = (juce::int64) (maxImpulseSeconds * reader->sampleRate);
    const int length =
        (int) juce::jlimit ((juce::int64) 1, juce::jmax ((juce::int64) 1, maxSamples), reader->lengthInSamples);

    juce::AudioBuffer<float> impulse;
    try
    {
        impulse.setSize (1, length);
    }
    catch (const std::bad_alloc&)
    {
        return refuse ("there is not enough memory");
    }
    if (!reader->read (&impulse, 0, length, 0, true, false))
        return refuse ("it could not be read");

    // The buffer an earlier load left and the audio thread never took goes here, not in the lock.
    juce::AudioBuffer<float> superseded;
    {
        // One lock around the slot and the name, so that of two loads on two threads the one that
        // names the file is the one that plays.
        const juce::ScopedLock sl (fileLock);
        {
            const juce::SpinLock::ScopedLockType slot (slotLock);
            superseded = std::move (waitingImpulse);
            waitingImpulse = std::move (impulse);
            waitingImpulseRate = reader->sampleRate;
            isImpulseWaiting.store (true, std::memory_order_release);
        }
        impulseFile = file;
    }
    return juce::Result::ok();
}

void ConvolutionProcessor::takeWaitingImpulse() noexcept
{
    if (!isImpulseWaiting.load (std::memory_order_acquire))
        return;

    // Moved, never copied or freed here: the buffer's storage travels on into the convolution,
    // whose loading thread frees it.
    juce::AudioBuffer<float> impulse;
    double impulseRate = 0.0;
    {
        const juce::SpinLock::ScopedTryLockType slot (slotLock);
        if (!slot.isLocked() || !isImpulseWaiting.load (std::memory_order_relaxed))
            return;
        impulse = std::move (waitingImpulse);
        impulseRate = waitingImpulseRate;
        isImpulseWaiting.store (false, std::memory_order_relaxed);
    }
    convolution.loadImpulseResponse (std::move (impulse), impulseRate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
}

void ConvolutionProcessor::reset()
{
    // The engine's buffers belong to the audio thread while it runs: it clears them itself.
    resetRequested.store (true, std::memory_order_release);
    juce::AudioBuffer<float> dropped;
    const juce::ScopedLock sl (fileLock);
    {
        const juce::SpinLock::ScopedLockType slot (slotLock);
        dropped = std::move (waitingImpulse);
        isImpulseWaiting.store (false, std::memory_order_relaxed);
    }
    impulseFile = juce::File();
}

void ConvolutionProcessor::prepareInternal (double rate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, rate, blockSize);
    isPrepared.store (false);
    if (preparedRate != (int) rate)
    {
        preparedRate = (int) rate;
        const auto file = getImpulseFile();
        if (file.existsAsFile())
            loadImpulse (file);
    }
    preparedBlockSize = blockSize;
    resetRequested.store (false);
    convolution.prepare ({ rate, (juce::uint32) blockSize, 2 });
    // The convolution's own latency (0 for the default uniform engine), so hosts compensate
    // exactly what it delays.
    setLatencySamples (convolution.getLatency());
    isPrepared.store (true);
}

void ConvolutionProcessor::processInternal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (!isPrepared.load (std::memory_order_acquire) || n <= 0 || channels <= 0)
        return;
    if (resetRequested.exchange (false, std::memory_order_acq_rel))
        convolution.reset();
    takeWaitingImpulse();

    // The engine takes at most the prepared block size per call.
    for (int start = 0; start < n; start += preparedBlockSize)
    {
        const int count = juce::jmin (preparedBlockSize, n - start);
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                            (size_t) count);
        juce::dsp::ProcessContextReplacing<float> context (block);
        convolution.process (context);
    }
}

void ConvolutionProcessor::saveExtraState (juce::ValueTree tree)
{
    const auto file = getImpulseFile();
    if (file.existsAsFile())
        tree.setProperty (fileID, file.getFullPathName(), nullptr);
}

void ConvolutionProcessor::loadExtraState (juce::ValueTree tree)
{
    auto path = tree[fileID].toString();
#if JUCE_WINDOWS
    // Paths stored with forward slashes from the drive's root.
    path = path.replaceCharacter ('/', '\\');
    if (path.startsWithChar ('\\'))
        path = "C:" + path;
#endif
    if (path.isEmpty())
        return;

    if (juce::File::isAbsolutePath (path))
    {
        // A full path is the user's own impulse file; only audio files are taken.
        const juce::File file (path);
        if (audioFileExtensions().contains (file.getFileExtension().toLowerCase()))
            loadImpulse (file);
        return;
    }

    // A relative name stays inside the impulse folder (no "..", no separators out of it).
    const auto folder = getImpulseFolder();
    auto candidate = ConfinedPath::resolve (folder, path);
    const auto presetName = tree[presetNameID].toString();
    if (!candidate.isValid() || !candidate.getFile().existsAsFile())
        candidate =
            ConfinedPath::resolve (folder, juce::StringArray{ presetName.replaceCharacter ('_', ' ') + ".wav" });

    if (candidate.isValid() && candidate.getFile().existsAsFile())
    {
        loadImpulse (candidate.getFile());
        return;
    }

    if (juce::File::createFileWithoutCheckingPath (path).getFileNameWithoutExtension().isNotEmpty())
        requestFromStore (presetName.isNotEmpty() ? presetName : tree[presetNameAltID].toString());
}

void ConvolutionProcessor::requestFromStore (const juce::String& name)
{
    // The store looks clips up by file name; a name that is no plain file name is not asked for.
    if (name.isEmpty() || ConfinedPath::checkComponent (name).isNotEmpty())
        return;
    {
        const juce::ScopedLock sl (fileLock);
        pendingRequest = name;
        pendingDownloadFile = juce::File();
    }
    // Queued: the reply arrives as a change message on the message thread.
    apiAdaptor->getAudioInfoByFilename (name, false, impulsePackName);
}

void ConvolutionProcessor::handleStoreReply (ApiReply reply)
{
    const auto address = reply.url.toString (false);
    if (!address.endsWith ("clip/get_audio_info/"))
        return;

    const juce::ScopedLock sl (fileLock);
    if (pendingRequest.isEmpty() ||
        requestField (reply.url, "filename") != API_Adaptor::filterFileName (pendingRequest))
        return;
    pendingRequest = {};

    const auto record = clipRecordOf (reply.response);
    const auto linkText =
        record.hasProperty ("download_link") ? record["download_link"].toString() : record["preview_link"].toString();
    const auto link = API_Adaptor::linkFromReply (linkText);
    // The download lands only where the local mirror of the link lies, inside the content folders.
    const auto local = localFileForLink (link);
    if (linkText.isEmpty() || !local.isValid())
        return;
    if (apiAdaptor->downloadToCache (link).wasOk())
        pendingDownloadFile = local.getFile();
}

void ConvolutionProcessor::handleDownloadReply (ApiReply reply)
{
    const juce::File file (reply.text);
    {
        const juce::ScopedLock sl (fileLock);
        if (pendingDownloadFile == juce::File() || file != pendingDownloadFile)
            return;
        pendingDownloadFile = juce::File();
    }
    if (file.isAChildOf (userDownloadsFolder()))
        loadImpulse (file);
}
