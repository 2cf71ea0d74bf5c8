// Audio files whose header claims thousands of channels or a bit depth no reader decodes, through
// every path that opens audio with a JUCE reader: each refuses the file, says why with the file's
// name, gives its answer in bounded time, raises no signal and keeps what it had before.

#include "content/AudioFileHeader.h"

#include "LibraryTestSupport.h"
#include "base/ToastMessage.h"
#include "editor/WaveNavigator.h"
#include "effects/MirebellProcessor.h"
#include "engine/AudioClip.h"
#include "engine/SamplePlayer.h"
#include "support/MessageLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <utility>

namespace
{
using namespace parvane::test;

// A generous bound for sanitizer builds on a loaded machine; the answer comes at once.
constexpr int answerWithinMs = 20000;

enum class Container
{
    wav,
    aiff,
    // A WAV whose size fields stand in its "ds64" chunk, 64 bits wide: the header may claim any length.
    rf64
};

// The sample formats a WAV's "fmt " chunk names: its own tags for integers and floats, or the
// extensible tag with the same two as sub-formats.
enum class WavFormat
{
    pcm,
    floatingPoint,
    extensiblePcm,
    extensibleFloat
};

struct DamagedHeader
{
    Container container;
    int bitsPerSample;
    int numChannels;
    // AIFF only: the "SSND" chunk comes before the "COMM" chunk, as the format allows. JUCE's reader
    // then takes the frame count from "COMM" unchecked against the sound's bytes.
    bool soundChunkFirst = false;
    // WAV and RF64 only.
    WavFormat format = WavFormat::pcm;
    int sampleRate = 44100;
    // A frame forged through the byte rate (0: none). With a bit-depth field above 64, JUCE's reader
    // takes the frame from the header's byte rate, byte rate / rate, and the bit depth from
    // 8 x frame / channels in 32-bit arithmetic: a frame of this many times 2^29 bytes, plus the
    // channels' bitsPerSample, wraps to report bitsPerSample bits. The header's data size claims a
    // few such frames, which the file's few hundred bytes hold at the depth it reports.
    int forgedFrameHalfGigabytes = 0;
};

juce::String nameOf (const DamagedHeader& h)
{
    static const char* const formats[] = { "", "Float", "Extensible", "ExtensibleFloat" };
    const char* const containers[] = { "wav", "aiff", "rf64" };
    juce::String name = juce::String (containers[(int) h.container]) + formats[(int) h.format] +
                        (h.soundChunkFirst ? "SoundFirst" : "") + juce::String (h.bitsPerSample) + "bit" +
                        juce::String (h.numChannels) + "ch";
    if (h.forgedFrameHalfGigabytes > 0)
        name << juce::String (h.sampleRate) << "HzForgedFrame";
    return name;
}

// The frame JUCE's WAV reader takes from a forged byte rate (see DamagedHeader).
juce::int64 forgedFrameBytes (const DamagedHeader& h)
{
    return h.forgedFrameHalfGigabytes * ((juce::int64) 1 << 29) + h.numChannels * h.bitsPerSample / 8;
}

// A WAV or RF64 file of frames frames of low noise at the header's depth. The header claims them
// honestly unless its frame is forged (see DamagedHeader).
juce::MemoryBlock wavFile (const DamagedHeader& h, int frames)
{
    const bool isForged = h.forgedFrameHalfGigabytes > 0;
    const bool isRf64 = h.container == Container::rf64;
    const bool isExtensible = h.format == WavFormat::extensiblePcm || h.format == WavFormat::extensibleFloat;
    const bool isFloat = h.format == WavFormat::floatingPoint || h.format == WavFormat::extensibleFloat;
    const int frameBytes = h.numChannels * h.bitsPerSample / 8;
    const int audioBytes = frames * frameBytes;
    const juce::int64 byteRate =
        isForged ? h.sampleRate * forgedFrameBytes (h) : (juce::int64) h.sampleRate * frameBytes;
    // A forged frame of half a gigabyte: the data size claims as many of them as the file holds
    // frames at the depth the reader reports, or (in 32 bits) about 2^31 bytes.
    const juce::int64 claimedDataBytes =
        !isForged ? audioBytes : (isRf64 ? frames * forgedFrameBytes (h) : (juce::int64) 0x7ffffff0);
    const int formatBytes = isExtensible ? 40 : 16;
    const int headerBytes = 12 + (isRf64 ? 36 : 0) + 8 + formatBytes + 8;

    juce::MemoryOutputStream out;
    out.write (isRf64 ? "RF64" : "RIFF", 4);
    out.writeInt (isRf64 ? -1 : headerBytes - 8 + audioBytes);
    out.write ("WAVE", 4);
    if (isRf64)
    {
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (isForged ? ((juce::int64) 1 << 40) : headerBytes - 8 + audioBytes);
        out.writeInt64 (claimedDataBytes);
        out.writeInt64 (frames);
        out.writeInt (0);
    }
    out.write ("fmt ", 4);
    out.writeInt (formatBytes);
    out.writeShort ((short) (isExtensible ? 0xfffe : (isFloat ? 3 : 1)));
    out.writeShort ((short) h.numChannels);
    out.writeInt (h.sampleRate);
    out.writeInt ((int) byteRate);
    out.writeShort ((short) frameBytes);
    // Above 64, JUCE's reader takes the frame from the byte rate.
    out.writeShort ((short) (isForged ? 65535 : h.bitsPerSample));
    if (isExtensible)
    {
        out.writeShort (22);
        out.writeShort ((short) h.bitsPerSample);
        out.writeInt (0);
        // The sub-format: KSDATAFORMAT_SUBTYPE_PCM or _IEEE_FLOAT.
        out.writeInt (isFloat ? 3 : 1);
        const juce::uint8 rest[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        out.write (rest, sizeof (rest));
    }
    out.write ("data", 4);
    out.writeInt (isRf64 ? -1 : (int) claimedDataBytes);
    juce::Random random (h.numChannels);
    for (int i = 0; i < audioBytes; ++i)
        out.writeByte ((char) random.nextInt (8));
    return out.getMemoryBlock();
}

// One frame of low noise under a header that claims it honestly, as a user's file would arrive:
// the file is as long as its header says, so no size check finds anything wrong with it. The
// header's 16-bit fields take the claimed values as they are (65,535 bits is the field's largest).
juce::MemoryBlock oneFrameFile (const DamagedHeader& h)
{
    const int frameBytes = h.numChannels * h.bitsPerSample / 8;
    juce::MemoryOutputStream out;
    if (h.container != Container::aiff)
    {
        // A forged frame comes with a few hundred bytes of noise.
        const int frames = h.forgedFrameHalfGigabytes > 0 ? juce::jmax (1, 256 / juce::jmax (1, frameBytes)) : 1;
        return wavFile (h, frames);
    }
    else
    {
        const auto writeFormat = [&out, &h]
        {
            out.write ("COMM", 4);
            out.writeIntBigEndian (18);
            out.writeShortBigEndian ((short) h.numChannels);
            out.writeIntBigEndian (1);
            out.writeShortBigEndian ((short) h.bitsPerSample);
            // 44100 as an 80-bit extended number.
            const juce::uint8 rate[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
            out.write (rate, sizeof (rate));
        };
        const auto writeSound = [&out, &h, frameBytes]
        {
            out.write ("SSND", 4);
            out.writeIntBigEndian (8 + frameBytes);
            out.writeIntBigEndian (0);
            out.writeIntBigEndian (0);
            juce::Random random (h.numChannels);
            for (int i = 0; i < frameBytes; ++i)
                out.writeByte ((char) random.nextInt (8));
            if ((frameBytes & 1) != 0)
                out.writeByte (0); // chunks start at even offsets
        };
        out.write ("FORM", 4);
        out.writeIntBigEndian (4 + 26 + 16 + frameBytes + (frameBytes & 1));
        out.write ("AIFF", 4);
        if (h.soundChunkFirst)
        {
            writeSound();
            writeFormat();
        }
        else
        {
            writeFormat();
            writeSound();
        }
        return out.getMemoryBlock();
    }
}

// A good stereo file: a second of a quiet sine.
void writeGoodWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
    ASSERT_NE (writer, nullptr);
    juce::AudioBuffer<float> audio (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

// The log lines written while it exists, from any thread.
struct LogCapture : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }

    // The first line naming the file, or nothing.
    juce::String lineNaming (const juce::File& file) const
    {
        const juce::ScopedLock sl (lock);
        for (const auto& line : lines)
            if (line.contains (file.getFileName()))
                return line;
        return {};
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};

// What a path made of the damaged file: whether it answered in time, what it said (empty when it
// said nothing) and whether it kept what it had before.
struct Outcome
{
    bool answered = false;
    juce::String message;
    bool keptOldContent = false;
};

enum class Path
{
    deckClip,
    storePreview,
    mirebellLoad,
    libraryScan,
    waveformOverview
};

juce::String nameOf (Path p)
{
    switch (p)
    {
        case Path::deckClip:
            return "deckClip";
        case Path::storePreview:
            return "storePreview";
        case Path::mirebellLoad:
            return "mirebellLoad";
        case Path::libraryScan:
            return "libraryScan";
        case Path::waveformOverview:
            return "waveformOverview";
    }
    return {};
}

// A path that never finished is left running: its objects are let go of rather than destroyed,
// since destroying them would wait for it (the test then fails instead of hanging).
Outcome throughDeckClip (const juce::File& good, const juce::File& damaged)
{
    Outcome o;
    auto clip = std::make_unique<AudioClip>();
    clip->setSampleRate (44100.0f);
    clip->loadFile (good);
    if (!runUntil ([&] { return !clip->isLoaderBusy(); }, answerWithinMs) || clip->getNumSamples() == 0)
    {
        ADD_FAILURE() << "the good file did not load";
        return o;
    }
    clip->loadFile (damaged);
    o.answered = runUntil ([&] { return !clip->isLoaderBusy(); }, answerWithinMs);
    if (!o.answered)
    {
        clip.release();
        return o;
    }
    o.message = clip->getLoadError (damaged);
    o.keptOldContent = clip->getFile() == good && clip->getNumSamples() == 44100;
    return o;
}

// A store preview ("<name>_p.mp3") picked in the browser reaches a deck as loadMediaFile; its name
// says MP3, so the other formats' readers are tried after the MP3 reader refuses it.
Outcome throughStorePreview (const juce::File& good, const juce::File& damaged)
{
    Outcome o;
    auto player = std::make_unique<SamplePlayer>();
    player->prepareToPlay (44100.0, 512);
    const auto settled = [&player] (const juce::File& file)
    {
        return runUntil (
            [&]
            {
                player->dispatchPendingWork();
                return !player->clip.isLoaderBusy() &&
                       (player->clip.getFile() == file || player->clip.getLoadError (file).isNotEmpty());
            },
            answerWithinMs);
    };
    player->loadMediaFile (good);
    if (!settled (good) || player->clip.getNumSamples() == 0)
    {
        ADD_FAILURE() << "the good file did not load";
        return o;
    }
    ToastMessage::clearRecentTexts();
    player->loadMediaFile (damaged);
    o.answered = settled (damaged);
    if (!o.answered)
    {
        player.release();
        return o;
    }
    // The deck tells the user (its refusal reaches the message thread as a notice).
    runUntil ([] { return !ToastMessage::getRecentTexts().isEmpty(); }, answerWithinMs);
    o.message = ToastMessage::getRecentTexts().joinIntoString ("\n");
    o.keptOldContent = player->clip.getFile() == good && player->clip.getNumSamples() == 44100;
    return o;
}

Outcome throughMirebellLoad (const juce::File& good, const juce::File& damaged)
{
    Outcome o;
    auto mirebell = std::make_unique<MirebellProcessor>();
    if (mirebell->setImpulse (good).failed())
    {
        ADD_FAILURE() << "the good impulse did not load";
        return o;
    }
    // The file is read on the calling thread: a thread of its own here, so that a read that never
    // ends fails the test.
    auto result = std::make_shared<juce::Result> (juce::Result::ok());
    auto finished = std::make_shared<std::atomic<bool>> (false);
    auto* processor = mirebell.get();
    std::thread (
        [processor, damaged, result, finished]
        {
            *result = processor->setImpulse (damaged);
            finished->store (true);
        })
        .detach();
    o.answered = runUntil ([&] { return finished->load(); }, answerWithinMs);
    if (!o.answered)
    {
        mirebell.release();
        return o;
    }
    o.message = result->getErrorMessage();
    o.keptOldContent = result->failed() && mirebell->convolver.getImpulseFile() == good;
    return o;
}

Outcome throughLibraryScan (const juce::File& good, const juce::File& damaged, const LogCapture& log)
{
    Outcome o;
    const auto root = scratchDirectory().getNonexistentChildFile ("header-scan", "");
    const LibraryManager::Locations locations{ root.getChildFile ("user"), root.getChildFile ("factory") };
    juce::StringArray requests;
    auto manager = std::make_unique<LibraryManager> (locations, std::make_unique<RecordingStore> (requests));
    if (!manager->waitUntilLoaded (answerWithinMs) || !manager->waitForScanToFinish (answerWithinMs))
    {
        ADD_FAILURE() << "the library did not start";
        return o;
    }
    juce::FileSearchPath folders;
    folders.add (good.getParentDirectory());
    manager->scanFolders (folders);
    o.answered = manager->waitForScanToFinish (answerWithinMs);
    if (!o.answered)
    {
        manager.release();
        return o;
    }
    const auto samples = manager->getLibraryRoot().getChildWithName ("Samples");
    const auto tracks = manager->getLibraryRoot().getChildWithName ("Tracks");
    o.keptOldContent = samples.getChildWithProperty ("path", good.getFullPathName()).isValid() &&
                       !samples.getChildWithProperty ("path", damaged.getFullPathName()).isValid() &&
                       !tracks.getChildWithProperty ("path", damaged.getFullPathName()).isValid();
    o.message = log.lineNaming (damaged);
    manager.reset();
    root.deleteRecursively();
    return o;
}

Outcome throughWaveformOverview (const juce::File& good, const juce::File& damaged, const LogCapture& log)
{
    Outcome o;
    auto player = std::make_unique<SamplePlayer>();
    auto navigator = std::make_unique<WaveNavigator> (player.get());
    navigator->setSource (good.getFullPathName());
    if (navigator->getThumbnailFile() != good.getFullPathName() ||
        !runUntil ([&] { return navigator->getThumbnail().isFullyLoaded(); }, answerWithinMs))
    {
        ADD_FAILURE() << "the good file's thumbnail was not read";
        return o;
    }
    navigator->setSource (damaged.getFullPathName());
    // The thumbnail reads on a thread of its own: a source it took must be read to its end.
    o.answered = navigator->getThumbnailFile() == good.getFullPathName() ||
                 runUntil ([&] { return navigator->getThumbnail().isFullyLoaded(); }, answerWithinMs);
    if (!o.answered)
    {
        navigator.release();
        player.release();
        return o;
    }
    o.keptOldContent = navigator->getThumbnailFile() == good.getFullPathName();
    o.message = log.lineNaming (damaged);
    return o;
}

class DamagedAudioHeader : public ::testing::TestWithParam<std::tuple<Path, DamagedHeader>>
{
};

TEST_P (DamagedAudioHeader, IsRefusedWithAMessageNamingTheFileInBoundedTime)
{
    const auto [path, header] = GetParam();
    const auto folder = scratchDirectory().getNonexistentChildFile ("damaged-header", "");
    ASSERT_TRUE (folder.createDirectory());
    const auto good = folder.getChildFile ("good.wav");
    writeGoodWav (good);
    // A store preview is named as the store names it, whatever it holds.
    juce::String extension = header.container == Container::aiff ? ".aiff" : ".wav";
    if (path == Path::storePreview)
        extension = "_p.mp3";
    const auto damaged = folder.getChildFile ("damaged " + nameOf (header) + extension);
    const auto bytes = oneFrameFile (header);
    ASSERT_TRUE (damaged.replaceWithData (bytes.getData(), bytes.getSize()));

    LogCapture log;
    Outcome o;
    switch (path)
    {
        case Path::deckClip:
            o = throughDeckClip (good, damaged);
            break;
        case Path::storePreview:
            o = throughStorePreview (good, damaged);
            break;
        case Path::mirebellLoad:
            o = throughMirebellLoad (good, damaged);
            break;
        case Path::libraryScan:
            o = throughLibraryScan (good, damaged, log);
            break;
        case Path::waveformOverview:
            o = throughWaveformOverview (good, damaged, log);
            break;
    }

    ASSERT_TRUE (o.answered) << "no answer within " << answerWithinMs << " ms";
    EXPECT_TRUE (o.message.contains (damaged.getFileName())) << o.message;
    EXPECT_TRUE (o.keptOldContent);
    if (o.answered)
        folder.deleteRecursively();
}

// A frame of each width larger than the 5,760 bytes JUCE's readers read through at a time; one
// channel at bit depths no reader decodes: none (a reader that divides by the frame's bytes), one
// and 33 (frames the readers pass over without writing them), 46,088 (a frame of 5,761 bytes, past
// the readers' buffer) and 65,535, in each container and with the AIFF sound before its format; and
// two channels of 23,044 bits, a 5,761-byte frame whose bit depth the AIFF reader keeps as it stands.
// Then frames of half a gigabyte and more forged through the byte rate at 1, 2 and 3 Hz, which the
// WAV reader reports as 8 to 32 bits (see DamagedHeader): in each of its sample formats, of two and
// sixty-four channels, and under an RF64 header, whose data size may claim any number of them.
const DamagedHeader damagedHeaders[] = {
    { Container::wav, 8, 6000 },
    { Container::wav, 16, 3000 },
    { Container::wav, 24, 2000 },
    { Container::wav, 32, 1500 },
    { Container::aiff, 8, 6000 },
    { Container::aiff, 16, 3000 },
    { Container::aiff, 24, 2000 },
    { Container::aiff, 32, 1500 },
    { Container::wav, 0, 1 },
    { Container::wav, 1, 1 },
    { Container::wav, 33, 1 },
    { Container::wav, 46088, 1 },
    { Container::wav, 65535, 1 },
    { Container::aiff, 0, 1 },
    { Container::aiff, 1, 1 },
    { Container::aiff, 33, 1 },
    { Container::aiff, 46088, 1 },
    { Container::aiff, 65535, 1 },
    { Container::aiff, 0, 1, true },
    { Container::aiff, 1, 1, true },
    { Container::aiff, 33, 1, true },
    { Container::aiff, 46088, 1, true },
    { Container::aiff, 65535, 1, true },
    { Container::wav, 23044, 2 },
    { Container::aiff, 23044, 2 },
    { Container::aiff, 23044, 2, true },
    { Container::wav, 16, 2, false, WavFormat::pcm, 1, 1 },
    { Container::wav, 32, 2, false, WavFormat::floatingPoint, 2, 1 },
    { Container::wav, 24, 2, false, WavFormat::extensiblePcm, 3, 1 },
    { Container::wav, 8, 64, false, WavFormat::pcm, 1, 2 },
    { Container::rf64, 16, 2, false, WavFormat::pcm, 1, 3 },
    { Container::rf64, 32, 64, false, WavFormat::extensibleFloat, 3, 1 },
};

INSTANTIATE_TEST_SUITE_P (
    Table, DamagedAudioHeader,
    ::testing::Combine (::testing::Values (Path::deckClip, Path::storePreview, Path::mirebellLoad, Path::libraryScan,
                                           Path::waveformOverview),
                        ::testing::ValuesIn (damagedHeaders)),
    [] (const auto& info)
    { return (nameOf (std::get<0> (info.param)) + "_" + nameOf (std::get<1> (info.param))).toStdString(); });

// The WAV and AIFF readers widen the header's 16-bit channel count with its sign: 65,535 channels
// arrive as 4,294,967,295. The refusal names the number the header holds.
TEST (AudioFileHeader, ARefusalNamesTheChannelCountTheHeaderHolds)
{
    for (const auto container : { Container::wav, Container::aiff })
        for (const int numChannels : { 65535, 40000, 32768, 32767, 1500 })
        {
            const DamagedHeader header{ container, 8, numChannels };
            const auto bytes = oneFrameFile (header);
            std::unique_ptr<juce::AudioFormat> format;
            if (container == Container::wav)
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            std::unique_ptr<juce::AudioFormatReader> reader (
                format->createReaderFor (new juce::MemoryInputStream (bytes, false), true));
            ASSERT_NE (reader, nullptr) << nameOf (header);
            EXPECT_EQ (AudioFileHeader::checkFrame (*reader), "its header claims " + juce::String (numChannels) +
                                                                  " channels, more than the 64 a file may have.")
                << nameOf (header);
        }
}

// The deck's clip loader at 44.1 kHz given a file of these bytes: what it said (empty: nothing) and
// the clip's length, or -1 when it did not answer.
std::pair<juce::String, int> loadedByADeck (const juce::MemoryBlock& bytes)
{
    const auto file = scratchDirectory().getNonexistentChildFile ("deck", ".wav");
    if (!file.replaceWithData (bytes.getData(), bytes.getSize()))
        return { "not written", -1 };
    AudioClip clip;
    clip.setSampleRate (44100.0f);
    clip.loadFile (file);
    const bool answered = runUntil ([&] { return !clip.isLoaderBusy(); }, answerWithinMs);
    const std::pair<juce::String, int> outcome{ clip.getLoadError (file), answered ? clip.getNumSamples() : -1 };
    file.deleteFile();
    return outcome;
}

// A recording of as many channels as a file may have still loads (its first two channels).
TEST (AudioFileHeader, AFileOfSixtyFourChannelsLoads)
{
    EXPECT_EQ (loadedByADeck (oneFrameFile ({ Container::wav, 16, 64 })), std::make_pair (juce::String(), 1));
}

// Every kind of WAV the forged frames above come in, written honestly, still loads with its length:
// each sample format, sixty-four channels, the RF64 header, and the lowest rate at which the WAV
// reader's frame cannot be forged.
class HonestWav : public ::testing::TestWithParam<DamagedHeader>
{
};

TEST_P (HonestWav, LoadsWithItsLength)
{
    const auto& header = GetParam();
    constexpr int frames = 8;
    EXPECT_EQ (loadedByADeck (wavFile (header, frames)),
               std::make_pair (juce::String(), (int) std::ceil (44100.0 * frames / header.sampleRate)));
}

INSTANTIATE_TEST_SUITE_P (
    Kinds, HonestWav,
    ::testing::Values (DamagedHeader{ Container::wav, 16, 2 },
                       DamagedHeader{ Container::wav, 32, 2, false, WavFormat::floatingPoint },
                       DamagedHeader{ Container::wav, 24, 2, false, WavFormat::extensiblePcm },
                       DamagedHeader{ Container::wav, 32, 2, false, WavFormat::extensibleFloat },
                       DamagedHeader{ Container::wav, 16, 64 }, DamagedHeader{ Container::rf64, 16, 2 },
                       DamagedHeader{ Container::rf64, 32, 64, false, WavFormat::extensibleFloat },
                       DamagedHeader{ Container::wav, 16, 2, false, WavFormat::pcm, 4 }),
    [] (const auto& info)
    { return (nameOf (info.param) + juce::String (info.param.sampleRate) + "Hz").toStdString(); });

// Every depth the readers decode and JUCE's writers write still loads, with its samples: 8, 16, 24
// and 32-bit WAV (its 32 bits are floats), 8, 16 and 24-bit AIFF.
class DecodedDepth : public ::testing::TestWithParam<std::tuple<Container, int>>
{
};

TEST_P (DecodedDepth, LoadsWithItsSamples)
{
    const auto [container, bits] = GetParam();
    const auto file =
        scratchDirectory().getNonexistentChildFile ("depth", container == Container::wav ? ".wav" : ".aiff");
    std::unique_ptr<juce::AudioFormat> format;
    if (container == Container::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else
        format = std::make_unique<juce::AiffAudioFormat>();
    juce::AudioBuffer<float> sine (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (c, i, 0.25f * (float) std::sin (0.05 * i));
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (sine, 0, sine.getNumSamples()));
    }

    AudioClip clip;
    clip.setSampleRate (44100.0f);
    clip.loadFile (file);
    ASSERT_TRUE (runUntil ([&] { return !clip.isLoaderBusy(); }, answerWithinMs));
    EXPECT_EQ (clip.getLoadError (file), juce::String());
    ASSERT_EQ (clip.getNumSamples(), 44100);

    // The clip is normalised and its ends faded: its shape is compared away from the ends. An 8-bit
    // file's quantisation noise, 36 dB under this sine, leaves a correlation above 0.999.
    const AudioClip::AudioReadScope scope (clip);
    ASSERT_NE (scope.getAudio(), nullptr);
    double product = 0.0, loadedSquares = 0.0, sineSquares = 0.0;
    for (int i = 4410; i < 44100 - 4410; ++i)
    {
        const double x = scope.getAudio()->getSample (0, i), y = sine.getSample (0, i);
        product += x * y;
        loadedSquares += x * x;
        sineSquares += y * y;
    }
    EXPECT_GT (product / std::sqrt (loadedSquares * sineSquares), 0.999);
    file.deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Depths, DecodedDepth,
                          ::testing::Values (std::tuple (Container::wav, 8), std::tuple (Container::wav, 16),
                                             std::tuple (Container::wav, 24), std::tuple (Container::wav, 32),
                                             std::tuple (Container::aiff, 8), std::tuple (Container::aiff, 16),
                                             std::tuple (Container::aiff, 24)),
                          [] (const auto& info)
                          {
                              return (juce::String (std::get<0> (info.param) == Container::wav ? "wav" : "aiff") +
                                      juce::String (std::get<1> (info.param)))
                                  .toStdString();
                          });
} // namespace
