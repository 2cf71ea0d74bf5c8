/*
 * Drives AudioClip through its public calls and checks the audio, file name, error text and
 * overview it then reports. Helpers build two-channel buffers, write them to a temporary folder in
 * several formats and damage copies of them. Loads finish on a background loader, so a test starts
 * one, polls until the loader is idle, and then reads the result through an AudioReadScope. The
 * later tests run readers, writers and replacements of the audio on several threads at once and
 * count allocations or compare whole files. The sample rate is set before a load, because loaded
 * audio is converted to it.
 */
#include "engine/AudioClip.h"

#include "base/SharedFolders.h"
#include "support/AllocationGuard.h"
#include "support/FolderMeeting.h"
#include "support/MessageLoop.h"
#include "support/SineFit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A fresh folder per test, removed afterwards.
struct TempFolder
{
    // Picks a name not yet taken under the scratch directory, so leftovers of an earlier run are
    // not mixed in. As a member initialiser it runs before the constructor body that creates the
    // folder.
    juce::File folder = parvane::test::scratchDirectory().getNonexistentChildFile ("parvane-clip-test", "");

    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    // Only builds the path. Nothing is created, so the same call also serves for names that must
    // be missing.
    juce::File operator[] (const juce::String& name) const { return folder.getChildFile (name); }
};

// Calls value once per channel and sample, the whole left channel first. The result has two
// channels whatever the test is about, which peakMagnitude relies on when it reads channel 1.
juce::AudioBuffer<float> makeBuffer (int numSamples, const std::function<float (int channel, int index)>& value)
{
    juce::AudioBuffer<float> b (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, value (c, i));
    return b;
}

// The right channel runs one radian ahead of the left, so the two differ and a mix-up of channels
// changes the samples. At index 0 the left is 0 while the right is already peak * sin (1), about
// 0.42 for a peak of 0.5.
juce::AudioBuffer<float> makeSine (int numSamples, double rate, double hz, float peak)
{
    return makeBuffer (numSamples,
                       [=] (int c, int i) { return peak * (float) std::sin (2.0 * pi * hz * i / rate + c); });
}

void writeAudio (juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate,
                 int bits)
{
    // A FileOutputStream opens an existing file at its end, so without the delete the new audio
    // would be appended to the old.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    ASSERT_TRUE (stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    // A writer that was created owns the stream. Releasing it earlier would leak it when
    // createWriterFor fails, and keeping it here would delete it twice.
    stream.release();
    // The file is complete only when the writer is destroyed at the end of this function, which is
    // when its header and last data are settled. The ASSERT macros here leave this helper and not
    // the test that called it.
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    juce::WavAudioFormat wav;
    writeAudio (wav, file, buffer, rate, 24);
}

bool hasProgram (const juce::String& name)
{
    juce::ChildProcess which;
    return which.start ("which " + name) && which.readAllProcessOutput().trim().isNotEmpty();
}

bool runProgram (const juce::StringArray& args)
{
    juce::ChildProcess process;
    if (!process.start (args))
        return false;
    // Reads until the child closes its output, so a full pipe cannot stall it and the exit code is
    // asked for once it has finished its work.
    process.readAllProcessOutput();
    return process.getExitCode() == 0;
}

// MP3 through the lame or sox command-line encoders; false when neither is installed.
bool writeMp3 (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    // The encoders take a file as input, so the audio goes through a WAV next to the target:
    // "good.mp3" is made from "good-source.wav".
    const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + "-source.wav");
    writeWav (wav, buffer, rate);
    bool isWritten = false;
    if (hasProgram ("lame"))
        isWritten = runProgram ({ "lame", "--quiet", "-b", "192", wav.getFullPathName(), file.getFullPathName() });
    else if (hasProgram ("sox"))
        isWritten = runProgram ({ "sox", wav.getFullPathName(), "-C", "192", file.getFullPathName() });
    // Removed whether or not the encoder worked. The return value also asks for the target, so an
    // encoder that exits with 0 but leaves no file counts as a failure.
    wav.deleteFile();
    return isWritten && file.existsAsFile();
}

// Waits for the loader to finish everything it was asked (a few seconds at most in these tests).
void waitForLoader (const AudioClip& clip)
{
    // The deadline turns a stuck loader into a failed test instead of an endless one. The steady
    // clock keeps it right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (clip.isLoaderBusy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // A failure is recorded but returns only from this helper, so the calling test goes on to its
    // own checks.
    ASSERT_FALSE (clip.isLoaderBusy()) << "the clip loader did not finish";
}

bool loadAndWait (AudioClip& clip, const juce::File& file)
{
    // The result tells whether the load was accepted, not whether it worked. A truncated file
    // gives true here, and its error shows in getLastError() once the loader is idle.
    const bool isStarted = clip.loadFile (file);
    waitForLoader (clip);
    return isStarted;
}

// A clip without audio reads as 0, the same as a silent sample, so the tests assert the clip's
// length before they rely on this. The sample is copied out while the scope is still alive.
float sampleAt (AudioClip& clip, int channel, int index)
{
    AudioClip::AudioReadScope scope (clip);
    return scope.getAudio() != nullptr ? scope.getAudio()->getSample (channel, index) : 0.0f;
}

// The larger absolute value of the two channels. One scope covers all the calls, so length and
// samples belong to the same published audio.
float peakMagnitude (AudioClip& clip)
{
    AudioClip::AudioReadScope scope (clip);
    if (scope.getAudio() == nullptr)
        return 0.0f;
    return std::max (scope.getAudio()->getMagnitude (0, 0, scope.getNumSamples()),
                     scope.getAudio()->getMagnitude (1, 0, scope.getNumSamples()));
}

// Keeps the first part of the bytes, so headers survive and promise more than is there. A 24-bit
// WAV of 22050 stereo frames holds 132300 bytes of samples, and with 0.6 kept its header still
// claims all 22050 frames.
void truncateFile (const juce::File& source, const juce::File& target, double keptFraction)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (source.loadFileAsData (data));
    ASSERT_TRUE (target.replaceWithData (data.getData(), (size_t) ((double) data.getSize() * keptFraction)));
}

// Overwrites the start of the file (headers, or the first frames of an MP3) with noise.
void corruptFile (const juce::File& source, const juce::File& target)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (source.loadFileAsData (data));
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    juce::Random random (1234);
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // A file shorter than 4096 bytes is overwritten completely. The size stays as it was, so the
    // load has to fail on the content and not on a missing end.
    for (size_t i = 0; i < std::min<size_t> (data.getSize(), 4096); ++i)
        bytes[i] = (juce::uint8) random.nextInt (256);
    ASSERT_TRUE (target.replaceWithData (data.getData(), data.getSize()));
}

//==================================================================================================
// Every format loads; a truncated and a damaged file of each kind give an error and leave the clip
// with the audio and file it had.
struct FormatCase
{
    // With its dot, since it is appended to file names and compared as it stands.
    const char* extension;
};

class AudioClipFormatTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P (AudioClipFormatTest, LoadsAndRejectsDamagedFilesKeepingTheClip)
{
    // Declared before the clip and so destroyed after it: the folder is deleted once the clip no
    // longer exists.
    TempFolder temp;
    const juce::String extension = GetParam().extension;
    constexpr double rate = 44100.0;
    const auto source = makeSine (22050, rate, 441.0, 0.5f); // 0.5 s
    const auto good = temp["good" + extension];

    if (extension == ".wav")
        writeWav (good, source, rate);
    else if (extension == ".aiff")
    {
        juce::AiffAudioFormat aiff;
        writeAudio (aiff, good, source, rate, 16);
    }
    else if (extension == ".flac")
    {
        juce::FlacAudioFormat flac;
        writeAudio (flac, good, source, rate, 16);
    }
    else if (!writeMp3 (good, source, rate))
        GTEST_SKIP() << "no MP3 encoder (lame or sox with MP3 support) is installed";

    AudioClip clip;
    clip.setSampleRate ((float) rate);
    ASSERT_TRUE (loadAndWait (clip, good));
    ASSERT_TRUE (clip.getLastError().isEmpty()) << clip.getLastError();
    // Remembered from the good load, because the length of an MP3 is not known exactly and the
    // checks after each bad file compare with it.
    const int length = clip.getNumSamples();
    if (extension == ".mp3")
        EXPECT_NEAR (length, 22050, 3000); // encoder delay and padding
    else
        EXPECT_EQ (length, 22050);
    EXPECT_NEAR (peakMagnitude (clip), 0.707f, 0.03f); // normalised from 0.5
    EXPECT_EQ (clip.getFile(), good);

    const auto truncated = temp["truncated" + extension];
    truncateFile (good, truncated, 0.6);
    // The load is accepted and fails later on the loader, hence true together with an error. The
    // clip must still hold the good file's length and name afterwards.
    EXPECT_TRUE (loadAndWait (clip, truncated));
    EXPECT_TRUE (clip.getLastError().contains ("truncated")) << clip.getLastError();
    EXPECT_EQ (clip.getNumSamples(), length);
    EXPECT_EQ (clip.getFile(), good);

    const auto damaged = temp["damaged" + extension];
    corruptFile (good, damaged);
    EXPECT_TRUE (loadAndWait (clip, damaged));
    EXPECT_TRUE (clip.getLastError().isNotEmpty());
    EXPECT_EQ (clip.getNumSamples(), length);
    EXPECT_EQ (clip.getFile(), good);
    // Length and name could survive while the samples were overwritten, so the level is checked
    // again after both failed loads.
    EXPECT_NEAR (peakMagnitude (clip), 0.707f, 0.03f);
}

// The test name is the extension without its dot, since GoogleTest allows only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P (Formats, AudioClipFormatTest,
                          testing::Values (FormatCase{ ".wav" }, FormatCase{ ".aiff" }, FormatCase{ ".flac" },
                                           FormatCase{ ".mp3" }),
                          [] (const auto& info)
                          { return juce::String (info.param.extension).substring (1).toStdString(); });

//==================================================================================================
TEST (AudioClipTest, ConvertsTheRateToTheProcessingRate)
{
    TempFolder temp;
    // One sample more than a second makes the rounding visible: 48000 * 44101 / 44100 is 48001.09,
    // so the clip has 48002 samples. With 44100 the result would be exactly 48000 and rounding
    // down would pass as well.
    constexpr int fileLength = 44101;
    const auto file = temp["tone.wav"];
    writeWav (file, makeSine (fileLength, 44100.0, 1000.0, 0.5f), 44100.0);

    AudioClip clip;
    clip.setSampleRate (48000.0f);
    ASSERT_TRUE (loadAndWait (clip, file));
    EXPECT_EQ (clip.getNumSamples(), (int) std::ceil (48000.0 * fileLength / 44100.0));

    // The tone keeps its pitch: 1 kHz at the new rate, at the normalised level.
    AudioClip::AudioReadScope scope (clip);
    ASSERT_NE (scope.getAudio(), nullptr);
    // The fit covers samples 4800 to 43199, which keeps it away from the edge fades and the ends
    // of the rate conversion. That is 800 whole periods of 48 samples. The frequency is given in
    // cycles per sample.
    const auto fit = parvane::test::fitSine (scope.getAudio()->getReadPointer (0) + 4800, 38400, 1000.0 / 48000.0);
    EXPECT_NEAR (parvane::test::gainToDb (fit.amplitude / 0.707), 0.0, 0.1);
    // What the sine does not explain must stay below about 3% of its amplitude, which catches
    // distortion and dropouts that leave the level itself right.
    EXPECT_LT (parvane::test::gainToDb (fit.residualRms / fit.amplitude), -30.0);
}

//==================================================================================================
struct NormaliseCase
{
    const char* name;
    double seconds;
    float positivePeak, negativePeak;
    // The factor between a sample in the file and the same sample in the clip; 1 means the clip is
    // left as it is.
    float expectedGain;
};

class AudioClipNormaliseTest : public testing::TestWithParam<NormaliseCase>
{
};

TEST_P (AudioClipNormaliseTest, ScalesShortClipsByTheirPeakMagnitude)
{
    const auto& param = GetParam();
    TempFolder temp;
    constexpr double rate = 8000.0;
    // The low rate keeps the buffers small: 10 seconds are 80000 samples with the peaks at 40000
    // and 40001, and 90 seconds are 720000.
    const int length = (int) (param.seconds * rate);
    const int middle = length / 2;
    // Silence with one positive and one negative peak in the middle (no edge fades apply).
    const auto source = makeBuffer (length,
                                    [&] (int, int i)
                                    {
                                        if (i == middle)
                                            return param.positivePeak;
                                        return i == middle + 1 ? param.negativePeak : 0.0f;
                                    });
    const auto file = temp["clip.wav"];
    juce::WavAudioFormat wav;
    // 32 bits keep the rounding of the file far below the tolerance of 1.0e-5. A 16-bit step is
    // about 3.1e-5, too coarse for it.
    writeAudio (wav, file, source, rate, 32);

    AudioClip clip;
    clip.setSampleRate ((float) rate);
    ASSERT_TRUE (loadAndWait (clip, file));
    ASSERT_EQ (clip.getNumSamples(), length);
    // The positive peak is read on the left and the negative one on the right, so both channels
    // must get the same gain. In the first case 0.5 becomes 0.707 and -0.25 becomes -0.3535.
    EXPECT_NEAR (sampleAt (clip, 0, middle), param.positivePeak * param.expectedGain, 1.0e-5f);
    EXPECT_NEAR (sampleAt (clip, 1, middle + 1), param.negativePeak * param.expectedGain, 1.0e-5f);
}

// The gain wanted is 0.707 divided by the peak magnitude. For a peak of 0.001 that is 707, or 57
// dB, which is over the limit, so the clip stays as it is. The wrong gain of 70.7 in the second
// case is 37 dB, under the limit, so the limit would not hide that mistake. The silent case has a
// peak of 0, by which nothing can be divided.
INSTANTIATE_TEST_SUITE_P (
    Cases, AudioClipNormaliseTest,
    testing::Values (NormaliseCase{ "PositivePeak", 10.0, 0.5f, -0.25f, 0.707f / 0.5f },
                     // The negative peak sets the gain: scaling by the positive one would be x70.7.
                     NormaliseCase{ "MostlyNegative", 10.0, 0.01f, -1.0f, 0.707f },
                     NormaliseCase{ "LongTrackUntouched", 90.0, 0.5f, -0.25f, 1.0f },
                     NormaliseCase{ "MoreThan40dBUntouched", 10.0, 0.001f, -0.001f, 1.0f },
                     NormaliseCase{ "Silent", 1.0, 0.0f, 0.0f, 1.0f }),
    [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
struct FadeCase
{
    const char* name;
    int length;
    // The first pair shapes the source by setting just its first or last sample to 0; the second
    // pair is the expected result.
    bool startsSilent, endsSilent;
    bool isFadedIn, isFadedOut;
};

class AudioClipFadeTest : public testing::TestWithParam<FadeCase>
{
};

// The source is constant apart from its edge samples, so any departure from the normalised level
// comes from a fade. One zero sample at an edge is enough for that edge to count as silent.
TEST_P (AudioClipFadeTest, FadesOnlyEdgesThatAreNotSilent)
{
    const auto& param = GetParam();
    TempFolder temp;
    constexpr double rate = 48000.0;
    constexpr int fade = 480; // 10 ms
    const auto source =
        makeBuffer (param.length,
                    [&] (int, int i)
                    {
                        if ((i == 0 && param.startsSilent) || (i == param.length - 1 && param.endsSilent))
                            return 0.0f;
                        return 0.5f;
                    });
    const auto file = temp["dc.wav"];
    juce::WavAudioFormat wav;
    writeAudio (wav, file, source, rate, 32);

    AudioClip clip;
    clip.setSampleRate ((float) rate);
    ASSERT_TRUE (loadAndWait (clip, file));
    ASSERT_EQ (clip.getNumSamples(), param.length);

    const float level = 0.707f; // after normalisation
    // Halfway through a 480-sample fade the gain is one half: sample 240 reads about 0.354 instead
    // of 0.707. The second line looks at the mirrored place on the other channel, sample 4559 of
    // 4800.
    EXPECT_NEAR (sampleAt (clip, 0, fade / 2), param.isFadedIn ? level * 0.5f : level, 0.01f);
    EXPECT_NEAR (sampleAt (clip, 1, param.length - 1 - fade / 2), param.isFadedOut ? level * 0.5f : level, 0.01f);
}

// Two fades of 480 samples need 960, so a clip of 959 is one sample too short and gets neither,
// although both its edges are loud.
INSTANTIATE_TEST_SUITE_P (Cases, AudioClipFadeTest,
                          testing::Values (FadeCase{ "BothEdges", 4800, false, false, true, true },
                                           FadeCase{ "SilentStart", 4800, true, false, false, true },
                                           FadeCase{ "SilentEnd", 4800, false, true, true, false },
                                           FadeCase{ "ShorterThan20ms", 959, false, false, false, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
TEST (AudioClipTest, SameFileIsNotReloadedAndMissingFileClears)
{
    TempFolder temp;
    const auto file = temp["a.wav"];
    writeWav (file, makeSine (4000, 8000.0, 100.0, 0.5f), 8000.0);

    AudioClip clip;
    clip.setSampleRate (8000.0f);
    ASSERT_TRUE (loadAndWait (clip, file));
    // The call succeeds without giving the loader any work. A reload would make the loader busy
    // here, as nothing waits in between.
    EXPECT_TRUE (clip.loadFile (file));
    EXPECT_FALSE (clip.isLoaderBusy());

    // A missing file empties the clip at once, on the calling thread, while a damaged one leaves
    // the old audio in place. That is why no wait is needed before the two checks.
    EXPECT_FALSE (clip.loadFile (temp["missing.wav"]));
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_EQ (clip.getFile(), juce::File());
}

// A folder named like an audio file, and a file that is not there: the clip is emptied, as for any
// name of nothing it can load, and says why.
TEST (AudioClipTest, AFolderOrAMissingFileIsRefusedWithAReason)
{
    TempFolder temp;
    const auto folder = temp["x.wav"];
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const std::pair<juce::File, const char*> cases[] = { { folder, "is a folder" },
                                                         { temp["missing.wav"], "does not exist" } };
    for (const auto& [file, reason] : cases)
    {
        // A new clip for each case, so the error text can only come from this load.
        AudioClip clip;
        clip.setSampleRate (8000.0f);
        EXPECT_FALSE (clip.loadFile (file));
        EXPECT_EQ (clip.getNumSamples(), 0);
        EXPECT_TRUE (clip.getLastError().contains ("\"" + file.getFileName() + "\"")) << clip.getLastError();
        EXPECT_TRUE (clip.getLastError().contains (reason)) << clip.getLastError();
        // Asking for the load error of the file by name gives the same text as the failed load
        // left behind.
        EXPECT_EQ (clip.getLoadError (file), clip.getLastError());
    }
}

TEST (AudioClipTest, NewerLoadSupersedesARunningOne)
{
    TempFolder temp;
    const auto longFile = temp["long.wav"];
    const auto shortFile = temp["short.wav"];
    // Twenty seconds of audio, 882000 samples, give the loader enough work that the next request
    // normally arrives while it is still busy.
    writeWav (longFile, makeSine (44100 * 20, 44100.0, 440.0, 0.5f), 44100.0);
    writeWav (shortFile, makeSine (4410, 44100.0, 440.0, 0.5f), 44100.0);

    AudioClip clip;
    clip.setSampleRate (48000.0f);
    ASSERT_TRUE (clip.loadFile (longFile));
    ASSERT_TRUE (clip.loadFile (shortFile));
    waitForLoader (clip);
    EXPECT_EQ (clip.getFile(), shortFile);
    // 4410 samples at 44.1 kHz are 0.1 seconds, so 4800 at 48 kHz. The long file would give
    // 960000.
    EXPECT_EQ (clip.getNumSamples(), 4800);

    // A clear while loading wins over the load.
    ASSERT_TRUE (clip.loadFile (longFile));
    // The wait after the clear matters: a load that was not given up would publish its audio by
    // then and the length would not be 0.
    clip.clear();
    waitForLoader (clip);
    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_FALSE (clip.isLoading());
}

// A FIFO named like an audio file would block the loader in open() until some process writes to it.
TEST (AudioClipTest, FifoNamedLikeAudioIsRefusedWithoutBlockingTheLoader)
{
    TempFolder temp;
    const auto good = temp["good.wav"];
    writeWav (good, makeSine (4000, 8000.0, 100.0, 0.5f), 8000.0);
    const auto fifo = temp["take.wav"];
    // Readable and writable for the owner, so that a refusal cannot come from missing permissions.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    {
        AudioClip clip;
        clip.setSampleRate (8000.0f);
        ASSERT_TRUE (loadAndWait (clip, good));
        // The result is not checked, since the refusal is judged by the error text and by the good
        // clip still being there.
        clip.loadFile (fifo);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (clip.isLoaderBusy() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_FALSE (clip.isLoaderBusy()) << "the loader is blocked on the FIFO";
        EXPECT_TRUE (clip.getLastError().contains ("regular")) << clip.getLastError();
        EXPECT_EQ (clip.getFile(), good);
        EXPECT_EQ (clip.getNumSamples(), 4000);

        // A blocked loader is released here, so that a failure ends instead of hanging the run.
        const int writer = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        // Without a reader on the FIFO, a non-blocking open for writing fails at once and there is
        // nothing to close. If the loader is stuck in its own open(), this one succeeds and lets
        // it go on, and the close gives it the end of the file. It has to happen before the clip
        // is destroyed at the end of this block.
        if (writer >= 0)
            ::close (writer);
    }
}

// A WAV header claiming an hour of 48 kHz stereo on 4 KB: refused for what the file can hold, before
// the loader allocates (and fills) the hour.
TEST (AudioClipTest, ForgedLengthIsRefusedWithoutAllocatingIt)
{
    TempFolder temp;
    const auto forged = temp["forged.wav"];
    {
        juce::MemoryOutputStream out;
        // 691200000 bytes, which still fits the signed int that writeInt takes. At 4 bytes a frame
        // that claims 172.8 million frames.
        const juce::uint32 dataBytes = 3600u * 48000u * 2u * 2u;
        out.write ("RIFF", 4);
        // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
        // for the data chunk's header make the 36 added to the samples. writeInt and writeShort
        // write the low byte first, as RIFF asks.
        out.writeInt ((int) (dataBytes + 36));
        out.write ("WAVEfmt ", 8);
        // The format chunk has 16 bytes: PCM, two channels, frames per second, bytes per second,
        // bytes per frame and bits per sample. The fields agree with each other, so the claimed
        // length is the one thing wrong with this header.
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        juce::Random random (7);
        // After the 44 header bytes there is room for 4052 bytes of samples, or 1013 frames of the
        // 172.8 million claimed.
        while (out.getDataSize() < 4096)
            out.writeShort ((short) random.nextInt (2000));
        ASSERT_TRUE (forged.replaceWithData (out.getData(), out.getDataSize()));
    }

    // Taken just before the clip is created, so that the difference covers the clip and its load.
    // The bound of 256 * 1024 kilobytes is 256 MB.
    rusage before{};
    ::getrusage (RUSAGE_SELF, &before);
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    loadAndWait (clip, forged);
    rusage after{};
    ::getrusage (RUSAGE_SELF, &after);

    EXPECT_EQ (clip.getNumSamples(), 0);
    EXPECT_TRUE (clip.getLastError().contains ("truncated")) << clip.getLastError();
    // ru_maxrss is in kilobytes: the hour would be 1.3 GB.
    EXPECT_LT (after.ru_maxrss - before.ru_maxrss, 256 * 1024);
}

//==================================================================================================
struct WriteCase
{
    const char* fileName;
    // The name the JUCE reader reports for the data it finds, not the one used for writing.
    const char* formatName;
    int bitsPerSample;
};

class AudioClipWriteTest : public testing::TestWithParam<WriteCase>
{
};

TEST_P (AudioClipWriteTest, WritesTheRecordingInTheFormatOfTheName)
{
    const auto& param = GetParam();
    TempFolder temp;
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    auto recording = makeSine (5000, 48000.0, 1000.0, 0.5f);
    // The clip gets a copy, because the original is compared with the file at the end.
    clip.replaceAudio (juce::AudioBuffer<float> (recording));

    // The "takes" folder does not exist yet, so the write has to create it.
    const auto file = temp.folder.getChildFile ("takes").getChildFile (param.fileName);
    ASSERT_TRUE (clip.writeToFile (file)) << clip.getLastError();
    // A successful write makes the target the clip's own file, as if it had been loaded from
    // there.
    EXPECT_EQ (clip.getFile(), file);
    EXPECT_EQ (temp.folder.getChildFile ("takes").getNumberOfChildFiles (juce::File::findFilesAndDirectories |
                                                                         juce::File::ignoreHiddenFiles),
               1); // no temporary left behind

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The reader is chosen by the bytes of the stream, without a file name, so the check shows
    // what was really written and not what the extension claims.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.createInputStream()));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), juce::String (param.formatName));
    EXPECT_EQ ((int) reader->bitsPerSample, param.bitsPerSample);
    EXPECT_EQ (reader->lengthInSamples, 5000);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    juce::AudioBuffer<float> readBack (2, 5000);
    // Reads 5000 frames into both channels, from the start of the file to the start of the buffer.
    reader->read (&readBack, 0, 5000, 0, true, true);
    // Every 97th sample is compared, 52 per channel. The tolerance of 1.0e-6 is above a 24-bit
    // step, about 1.2e-7, and far below a 16-bit one, so a write with fewer bits fails.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 5000; i += 97)
            EXPECT_NEAR (readBack.getSample (c, i), recording.getSample (c, i), 1.0e-6f);
}

// A dot is not allowed in a test name, so "take.wav" runs as take_wav and "take.WAV" as take_WAV.
INSTANTIATE_TEST_SUITE_P (
    Names, AudioClipWriteTest,
    testing::Values (WriteCase{ "take.flac", "FLAC file", 24 }, WriteCase{ "take.wav", "WAV file", 32 },
                     // The extension's case does not turn a WAV name into FLAC data.
                     WriteCase{ "take.WAV", "WAV file", 32 }, WriteCase{ "take.aiff", "AIFF file", 24 }),
    [] (const auto& info) { return juce::String (info.param.fileName).replaceCharacter ('.', '_').toStdString(); });

// Decks writing their takes at once into a media folder that does not exist yet (two levels of it):
// every writer finds the folders missing and creates them at the same moment, and a folder made by
// another writer just then is as good as one it made itself. Every take is written.
TEST (AudioClipTest, WritesIntoOneNewFolderAtOnceAllSucceed)
{
    constexpr int writers = 4;
    TempFolder temp;
    const auto root = temp["-1"];
    const auto folder = root.getChildFile ("User");
    // One clip per thread, prepared before the threads start, so the folder is the only thing the
    // writers share.
    std::array<std::unique_ptr<AudioClip>, writers> clips;
    for (auto& clip : clips)
    {
        clip = std::make_unique<AudioClip>();
        clip->setSampleRate (48000.0f);
        clip->replaceAudio (makeSine (4800, 48000.0, 1000.0, 0.5f));
    }

    // Each thread sets its own element. The elements of a std::array of bool are separate objects,
    // unlike the packed ones of a vector, so no lock is needed, and the joins come before the
    // results are read.
    std::array<bool, writers> written{};
    {
        // The block keeps the meeting alive until the threads have ended and its count has been
        // read. One writer creates a folder and the other three are refused, hence writers - 1.
        const parvane::test::ScopedFolderMeeting meeting (root, writers);
        std::array<std::thread, writers> threads;
        // The index is captured by value, since the loop changes it while the threads are running.
        for (int i = 0; i < writers; ++i)
            threads[(size_t) i] = std::thread (
                [&, i] {
                    written[(size_t) i] =
                        clips[(size_t) i]->writeToFile (folder.getChildFile ("take " + juce::String (i) + ".wav"));
                });
        for (auto& t : threads)
            t.join();
        // The race happened: the writers made each folder at one moment.
        EXPECT_GE (meeting.getCreationsRefused(), writers - 1);
    }

    for (int i = 0; i < writers; ++i)
    {
        EXPECT_TRUE (written[(size_t) i]) << i << ": " << clips[(size_t) i]->getLastError();
        EXPECT_TRUE (folder.getChildFile ("take " + juce::String (i) + ".wav").existsAsFile()) << i;
    }
}

TEST (AudioClipTest, FailedWriteLeavesTheTargetAlone)
{
    TempFolder temp;
    const auto target = temp["keep.wav"];
    // The target holds text, so even a write that only opened and emptied it would show.
    ASSERT_TRUE (target.replaceWithText ("precious"));

    AudioClip clip; // empty, and no sample rate
    EXPECT_FALSE (clip.writeToFile (target));
    EXPECT_TRUE (clip.getLastError().isNotEmpty());
    EXPECT_EQ (target.loadFileAsString(), "precious");
}

//==================================================================================================
TEST (AudioClipTest, FullClipReplacesItsPreviewOnlyInTheStoreMediaFolder)
{
    TempFolder temp;
    // This folder lies outside the temporary one, which is why the test deletes it itself at the
    // end.
    const auto media = userMediaFolder().getChildFile ("pack");
    ASSERT_TRUE (media.createDirectory());
    const auto audio = makeSine (4000, 8000.0, 100.0, 0.5f);

    const auto storeFull = media.getChildFile ("kick.wav");
    const auto storePreview = media.getChildFile ("kick_p.mp3");
    writeWav (storeFull, audio, 8000.0);
    // The preview is plain text: its name and place next to the full clip decide its removal, not
    // its content.
    ASSERT_TRUE (storePreview.replaceWithText ("preview"));

    const auto userFull = temp["kick.wav"];
    const auto userOwn = temp["kick_p.mp3"];
    writeWav (userFull, audio, 8000.0);
    ASSERT_TRUE (userOwn.replaceWithText ("the user's own file"));

    AudioClip clip;
    clip.setSampleRate (8000.0f);
    ASSERT_TRUE (loadAndWait (clip, storeFull));
    EXPECT_FALSE (storePreview.exists());
    // The same pair of names outside the media folder. Here a file ending in "_p.mp3" belongs to
    // the user and must stay.
    ASSERT_TRUE (loadAndWait (clip, userFull));
    EXPECT_TRUE (userOwn.existsAsFile());
    EXPECT_TRUE (userFull.existsAsFile());
    media.deleteRecursively();
}

TEST (AudioClipTest, StateSavesThePathAndLoadsTheOlderChildForm)
{
    TempFolder temp;
    const auto file = temp["loop.wav"];
    writeWav (file, makeSine (4000, 8000.0, 100.0, 0.5f), 8000.0);

    juce::ValueTree older ("Clip");
    // In the older form the path sits in a child tree and not on the clip's own tree. setProperty
    // returns the tree, so the child can be built in one expression; the null pointers mean that
    // no undo is recorded.
    older.appendChild (juce::ValueTree ("AudioClip").setProperty ("path", file.getFullPathName(), nullptr), nullptr);
    AudioClip clip;
    clip.setSampleRate (8000.0f);
    // Loading a state starts a normal background load, so the file and length are checked after
    // the wait.
    clip.loadState (older);
    waitForLoader (clip);
    EXPECT_EQ (clip.getFile(), file);
    EXPECT_EQ (clip.getNumSamples(), 4000);

    juce::ValueTree saved ("Clip");
    clip.saveState (saved);
    // The path is saved under two property names on the clip's own tree, and both must be there.
    EXPECT_EQ (saved["path"].toString(), file.getFullPathName());
    EXPECT_EQ (saved["fileToLoad"].toString(), file.getFullPathName());

    // A clip that has loaded nothing before, so its audio can only come from the saved state.
    AudioClip restored;
    restored.setSampleRate (8000.0f);
    restored.loadState (saved);
    waitForLoader (restored);
    EXPECT_EQ (restored.getNumSamples(), 4000);
}

TEST (AudioClipTest, OverviewGivesTheRmsAroundAPoint)
{
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    // Left a full-scale sine (RMS 0.7071), right silence.
    auto audio = makeSine (48000, 48000.0, 375.0, 1.0f); // 128 samples per period
    audio.clear (1, 0, 48000);
    clip.replaceAudio (std::move (audio));

    // The width of 256 samples is two whole periods, so the RMS does not depend on the phase.
    // Channel -1 gives the average of the two channel levels, (0.7071 + 0) / 2 = 0.3536; an RMS
    // over both channels together would be 0.5.
    EXPECT_NEAR (clip.getOverviewLevel (12800, 256, 0), 0.7071f, 0.002f);
    EXPECT_NEAR (clip.getOverviewLevel (12800, 256, -1), 0.3536f, 0.002f);
    EXPECT_EQ (clip.getOverviewLevel (12800, 256, 1), 0.0f);
    // A position past the 48000 samples of the clip gives 0 and does not fail.
    EXPECT_EQ (clip.getOverviewLevel (48001, 256, 0), 0.0f);

    // A recording writes into the clip and marks the range; the next query shows it.
    {
        AudioClip::AudioReadScope scope (clip);
        // Writes straight into the published buffer, left channel only. The right one was silent
        // already, so the whole clip is silent from here on.
        scope.getAudio()->clear (0, 0, 48000);
        // Created after the setup, so that it counts the overview update alone. A recording can
        // then mark its range without allocating.
        parvane::test::AllocationGuard guard;
        clip.updateOverview (0, 48000);
        EXPECT_EQ (guard.allocations(), 0u);
    }
    EXPECT_EQ (clip.getOverviewLevel (12800, 512, 0), 0.0f);
}

// The overview arrives with the audio: once the loader is done it is there although no display
// has asked for it, so a display's first request never computes a whole clip on its own thread.
TEST (AudioClipTest, TheLoaderBringsTheOverviewWithTheAudio)
{
    TempFolder temp;
    const auto file = temp["long.wav"];
    // 90 seconds (not normalised) of a 0.5 sine with 64 samples per period: RMS 0.3536.
    writeWav (file, makeSine (8000 * 90, 8000.0, 125.0, 0.5f), 8000.0);

    AudioClip clip;
    clip.setSampleRate (8000.0f);
    EXPECT_FALSE (clip.hasOverview());
    ASSERT_TRUE (loadAndWait (clip, file));
    EXPECT_TRUE (clip.hasOverview());
    EXPECT_NEAR (clip.getOverviewLevel (8000 * 45, 1024, 0), 0.3536f, 0.003f);
    EXPECT_NEAR (clip.getOverviewLevel (8000 * 45, 100, 1), 0.3536f, 0.003f);

    // The overview goes with its audio: a cleared clip reports none, and its level reads 0.
    clip.clear();
    EXPECT_FALSE (clip.hasOverview());
    EXPECT_EQ (clip.getOverviewLevel (0, 256, 0), 0.0f);
}

// Audio handed over by the message thread is published at once; the loader works out its overview
// and views draw a placeholder until then. A newer publication while the loader goes through a long
// clip wins: the loader lets go of the old audio (ASan would catch a read of it once freed) and its
// overview is dropped.
TEST (AudioClipTest, TheLoaderWorksOutTheOverviewOfAudioHandedOverByTheMessageThread)
{
    AudioClip clip;
    clip.setSampleRate (8000.0f);
    clip.replaceAudio (makeSine (8000 * 20, 8000.0, 125.0, 0.5f), AudioClip::OverviewBy::loader);
    // The length is right immediately, while the overview may still be on its way.
    EXPECT_EQ (clip.getNumSamples(), 8000 * 20);
    ASSERT_TRUE (parvane::test::runUntil ([&] { return clip.hasOverview(); }, 10000));
    // Shows that the overview was not worked out by the test's own thread, which would have
    // blocked it for the whole clip.
    EXPECT_NE (clip.getOverviewThread(), juce::Thread::getCurrentThreadId());
    // 0.5 peak: RMS 0.3536.
    EXPECT_NEAR (clip.getOverviewLevel (8000 * 10, 1024, 0), 0.3536f, 0.003f);

    // Several rounds, because the point at which the second publication meets the running job
    // differs from one to the next.
    for (int round = 0; round < 5; ++round)
    {
        clip.replaceAudio (makeSine (8000 * 300, 8000.0, 125.0, 0.5f), AudioClip::OverviewBy::loader);
        // Without the extra argument the calling thread works out the overview before the call
        // returns, so the next two checks need no wait. The level tells the clips apart: 0.25 /
        // sqrt (2) is 0.1768, while the long clip would give 0.3536.
        clip.replaceAudio (makeSine (8000, 8000.0, 125.0, 0.25f));
        EXPECT_EQ (clip.getOverviewThread(), juce::Thread::getCurrentThreadId());
        EXPECT_NEAR (clip.getOverviewLevel (4000, 256, 0), 0.1768f, 0.003f) << round;
    }
    // The long clip's overview never replaces the short clip's: the loader takes jobs in order, so
    // once a write asked for now is done, every overview asked for before is too.
    TempFolder temp;
    clip.writeToFileAsync (temp["after.wav"]);
    waitForLoader (clip);
    EXPECT_NEAR (clip.getOverviewLevel (4000, 256, 0), 0.1768f, 0.003f);
    EXPECT_EQ (clip.getNumSamples(), 8000);
}

TEST (AudioClipTest, ReplacedAudioKeepsNoNonFiniteSamples)
{
    AudioClip clip;
    // The values run from 0.125 to 1 in steps that a float holds exactly. None of them is 0, so a
    // replaced sample stands out and the rest can be compared for equality.
    juce::AudioBuffer<float> audio (2, 8);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
            audio.setSample (c, i, 0.125f * (float) (i + 1));
    audio.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, 5, std::numeric_limits<float>::infinity());
    audio.setSample (1, 6, -std::numeric_limits<float>::infinity());
    clip.replaceAudio (std::move (audio));

    AudioClip::AudioReadScope scope (clip);
    ASSERT_NE (scope.getAudio(), nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8; ++i)
        {
            // The broken samples become 0 and their neighbours keep their exact values, which also
            // shows that replaceAudio neither normalises nor fades what it is given.
            const bool wasBroken = (c == 0 && i == 2) || (c == 1 && (i == 5 || i == 6));
            EXPECT_EQ (scope.getAudio()->getSample (c, i), wasBroken ? 0.0f : 0.125f * (float) (i + 1))
                << c << " " << i;
        }
}

//==================================================================================================
// Loads and clears from a control thread while an audio thread reads the published audio: under
// AddressSanitizer any read of a freed or resized buffer fails the run.
TEST (AudioClipTest, AudioThreadReadsSafelyWhileClipsAreLoadedAndCleared)
{
    TempFolder temp;
    const auto fileA = temp["a.wav"];
    const auto fileB = temp["b.wav"];
    writeWav (fileA, makeSine (800, 8000.0, 100.0, 0.5f), 8000.0);
    // This file has another rate and length, so its 3000 samples become about 1500 in the clip.
    // Switching between the files changes the buffer size as well as its content.
    writeWav (fileB, makeSine (3000, 16000.0, 200.0, 0.25f), 16000.0);

    AudioClip clip;
    clip.setSampleRate (8000.0f);
    std::atomic<bool> isDone{ false };
    std::atomic<int> blocksRead{ 0 };
    // The guard lives inside the audio thread, so its count is handed out through this atomic and
    // checked after the join.
    std::atomic<std::size_t> audioThreadAllocations{ 0 };

    std::thread audioThread (
        [&]
        {
            // Adding up the samples makes the thread really read them, and the check at the end
            // uses the sum so the reads cannot be dropped. That check stands outside the guard, so
            // what it allocates is not counted.
            double sum = 0.0;
            {
                parvane::test::AllocationGuard guard;
                while (!isDone.load())
                {
                    // A new scope for each round, as a real audio block would take it. Pointer and
                    // length are used only while it lives, and the pointer is null whenever the
                    // clip is empty.
                    AudioClip::AudioReadScope scope (clip);
                    if (auto* audio = scope.getAudio())
                        for (int c = 0; c < 2; ++c)
                        {
                            const float* data = audio->getReadPointer (c);
                            for (int i = 0; i < scope.getNumSamples(); ++i)
                                sum += data[i];
                        }
                    blocksRead.fetch_add (1);
                }
                audioThreadAllocations = guard.allocations();
            }
            EXPECT_TRUE (std::isfinite (sum));
        });

    // The conditions repeat every 2, 3 and 5 rounds, so the 60 rounds go through each of their 30
    // combinations twice. In two rounds out of three nothing waits for the loader, so clears and
    // replacements can meet a load that is still running.
    for (int i = 0; i < 60; ++i)
    {
        clip.loadFile (fileA);
        clip.loadFile (fileB);
        if (i % 3 == 0)
            waitForLoader (clip);
        if (i % 2 == 0)
            clip.clear();
        if (i % 5 == 0)
        {
            juce::AudioBuffer<float> silence (2, 100 + i);
            silence.clear();
            clip.replaceAudio (std::move (silence));
        }
    }
    // A last load after the loop supersedes whatever is still pending and gives a known end: fileA
    // has the clip's own rate, so it keeps its 800 samples.
    ASSERT_TRUE (clip.loadFile (fileA));
    waitForLoader (clip);
    isDone = true;
    audioThread.join();

    EXPECT_EQ (audioThreadAllocations.load(), 0u);
    // Without this, a thread that never got to run would pass the allocation check with a count of
    // 0.
    EXPECT_GT (blocksRead.load(), 0);
    EXPECT_EQ (clip.getNumSamples(), 800);
}

// A write copies the audio without holding the clip's lock. Audio published while it is copied (a
// new take) cuts the copy short instead of being freed under it, and a write whose audio was
// replaced meanwhile never takes the file: every write taken holds one published audio whole.
TEST (AudioClipTest, AudioReplacedWhileAWriteCopiesItIsNeitherFreedUnderTheCopyNorTakenHalf)
{
    TempFolder temp;
    AudioClip clip;
    clip.setSampleRate (48000.0f);
    // Two takes told apart by their length and their samples.
    const auto takeOf = [] (int which)
    {
        // Take 0 is ten seconds of a ramp from 0 to 0.99 that repeats every 100 samples; take 1 is
        // five seconds of a constant -0.5. A file mixed from both would differ in its samples or
        // its length.
        return makeBuffer (which == 0 ? 480000 : 240000,
                           [which] (int, int i) { return which == 0 ? (float) (i % 100) * 0.01f : -0.5f; });
    };
    // Published before the writer starts, so that its first write already finds audio.
    clip.replaceAudio (takeOf (0));

    std::atomic<bool> isWriting{ true };
    std::atomic<int> taken{ 0 }, cut{ 0 }, wrong{ 0 };
    std::thread writer (
        [&]
        {
            const auto target = temp["take.wav"];
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            for (int i = 0; i < 30; ++i)
            {
                // Being cut short by a new take is an accepted outcome, recognised by the word
                // "changed" in the error. Any other failure counts as wrong, and it also misses
                // from the sum of taken and cut at the end.
                if (!clip.writeToFile (target))
                {
                    (clip.getLastError().contains ("changed") ? cut : wrong).fetch_add (1);
                    continue;
                }
                taken.fetch_add (1);
                const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
                // A file that cannot be read gets the length 0. That selects take 1 below, whose
                // length does not match, so the file is counted as wrong.
                const int length = reader != nullptr ? (int) reader->lengthInSamples : 0;
                juce::AudioBuffer<float> file (2, length);
                if (length > 0)
                    reader->read (&file, 0, length, 0, true, true);
                const auto expected = takeOf (length == 480000 ? 0 : 1);
                bool isWhole = length == expected.getNumSamples();
                // The samples are compared for equality, as a WAV is written with 32 bits and
                // needs no rounding. Both loops stop at the first difference.
                for (int c = 0; c < 2 && isWhole; ++c)
                    for (int s = 0; s < length && isWhole; ++s)
                        isWhole = file.getSample (c, s) == expected.getSample (c, s);
                if (!isWhole)
                    wrong.fetch_add (1);
            }
            isWriting = false;
        });

    // The count also selects the take: the first replacement publishes take 1, the next take 0,
    // and so on until the writer has made its 30 attempts.
    int replaced = 0;
    while (isWriting.load())
    {
        clip.replaceAudio (takeOf (++replaced % 2));
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    writer.join();

    EXPECT_GT (replaced, 0);
    // Each attempt ends as taken or cut, so none may be missing. How the 30 split depends on
    // timing and is left open.
    EXPECT_EQ (taken.load() + cut.load(), 30);
    EXPECT_EQ (wrong.load(), 0);
}
} // namespace
