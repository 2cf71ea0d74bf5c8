#include "editor/WaveNavigator.h"

#include "base/RegularFile.h"
#include "content/AudioFileHeader.h"
#include "content/MpegFrameChecker.h"
#include "editor/WaveformViewer.h"
#include "engine/SamplePlayer.h"

namespace
{
constexpr int panelColourId = 10002;
constexpr int foregroundColourId = 10006;
constexpr int accentColourId = 10020;
constexpr int backgroundColourId = 10034;
constexpr int sourceSamplesPerThumbSample = 20;
} // namespace

WaveNavigator::WaveNavigator (SamplePlayer* p)
    : player (p)
{
    formatManager.registerBasicFormats();
    thumbnail = std::make_unique<juce::AudioThumbnail> (sourceSamplesPerThumbSample, formatManager, thumbnailCache);
    thumbnail->addChangeListener (this);
    // The player tells of every clip it loads: the thumbnail alone says nothing before it has a
    // source, nor once it has read one.
    if (player != nullptr)
        player->addChangeListener (this);
    if (isClipLoaded())
        setSource (player->clip.getFile().getFullPathName());
    startTimer (timerIntervalMs);
}

WaveNavigator::~WaveNavigator()
{
    if (auto* p = player.get())
        p->removeChangeListener (this);
    thumbnail->removeChangeListener (this);
    thumbnail->setSource (nullptr);
}

bool WaveNavigator::isClipLoaded() const
{
    return player != nullptr && !player->clip.isLoading() && player->clip.getNumSamples() > 0;
}

bool WaveNavigator::isTakeShown() const
{
    if (!isClipLoaded())
        return false;
    const auto& clip = player->clip;
    // Audio that no file holds; or audio whose outline is drawn already and which a save has written
    // to a file since: that file holds what is drawn, and reading it all again would show nothing new.
    return clip.getFile() == juce::File() || clip.isChangedSinceFile() ||
           (!takeLevels.empty() && takePublication == clip.getPublicationCount());
}

void WaveNavigator::dropFileSource()
{
    if (thumbnailFile.isEmpty())
        return;
    thumbnailFile = {};
    thumbnail->setSource (nullptr);
    startTime = endTime = 0.0;
}

void WaveNavigator::updateTakeOutline()
{
    auto& clip = player->clip;
    const auto publication = clip.getPublicationCount();
    const auto layers = clip.getLayerCount();
    const int w = juce::jmax (0, getWidth() - 4);
    if (!takeLevels.empty() && publication == takePublication && layers == takeLayers && w == takeWidth)
        return;

    // The clip's loader works the overview of a recording out after the take is published; until
    // then nothing is drawn, and the timer looks again.
    takeLevels.clear();
    const int n = clip.getNumSamples();
    if (w == 0 || n <= 0 || !clip.hasOverview())
        return;
    takePublication = publication;
    takeLayers = layers;
    takeWidth = w;
    const int samplesPerColumn = juce::jmax (1, n / w);
    takeLevels.reserve ((size_t) w);
    for (int x = 0; x < w; ++x)
        takeLevels.push_back (clip.getOverviewLevel ((int) ((juce::int64) n * x / w), samplesPerColumn, -1));
}

void WaveNavigator::paintTake (juce::Graphics& g)
{
    // The overview holds RMS levels: a sine peaks at sqrt 2 times its RMS, so a take looks about as
    // tall as a file's thumbnail, drawn at the same vertical zoom, would.
    const float mid = (float) getHeight() * 0.5f;
    const float half = ((float) getHeight() - 4.0f) * 0.5f * 0.96f;
    const auto heightAt = [&] (size_t i)
    { return half * juce::jmin (1.0f, takeLevels[i] * juce::MathConstants<float>::sqrt2); };

    juce::Path outline;
    outline.startNewSubPath (2.0f, mid);
    for (size_t i = 0; i < takeLevels.size(); ++i)
        outline.lineTo (2.0f + (float) i, mid - heightAt (i));
    for (size_t i = takeLevels.size(); i-- > 0;)
        outline.lineTo (2.0f + (float) i, mid + heightAt (i));
    outline.closeSubPath();
    g.fillPath (outline);
}

void WaveNavigator::setSource (const juce::String& path)
{
    if (path.isEmpty() || path == thumbnailFile || !juce::File::isAbsolutePath (path) ||
        !juce::File (path).existsAsFile())
        return;
    const juce::File file (path);
    if (const auto problem = whyNotShown (file); problem.isNotEmpty())
    {
        juce::Logger::writeToLog ("Waveform overview: \"" + file.getFullPathName() + "\" is not shown: " + problem);
        return;
    }
    thumbnailFile = path;
    thumbnail->setSource (new juce::FileInputSource (file));
    startTime = 0.0;
    endTime = thumbnail->getTotalLength();
    startTimer (timerIntervalWithSourceMs);
}

juce::String WaveNavigator::whyNotShown (const juce::File& file)
{
    // The thumbnail reads the whole file on the cache's thread, and its header decides how: a header
    // claiming thousands of channels would keep that read going for ever (and this view's
    // destruction waiting for it). Only the header is read here.
    juce::String whyNot;
    auto stream = RegularFile::openForReading (file, whyNot);
    if (stream == nullptr)
        return whyNot;
    const std::unique_ptr<juce::AudioFormatReader> reader (formatManager.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return "it is not readable audio.";
    if (auto problem = AudioFileHeader::checkFrame (*reader); problem.isNotEmpty())
        return problem;
    // The formats are tried in turn, and the MP3 reader takes any bytes with a frame sync in them
    // for a stream: what the clip loader refuses as damaged is not drawn either.
    static const juce::String mp3Name = juce::MP3AudioFormat().getFormatName();
    if (reader->getFormatName() == mp3Name &&
        MpegFrameChecker::check (file).result != MpegFrameChecker::Result::complete)
        return "the file is truncated or damaged.";
    return {};
}

juce::Range<double> WaveNavigator::dragRange (double anchor, double dy, double x, double w)
{
    const double l = juce::jlimit (minLength, 1.0, anchor - dy / pixelsPerClipLength);
    double s = w > 0.0 ? juce::jlimit (0.0, 1.0, x / w - l * 0.5) : 0.0;
    s = std::min (s, 1.0 - l);
    return { s, s + l };
}

void WaveNavigator::mouseDown (const juce::MouseEvent&)
{
    anchorStart = visibleStart;
    anchorLength = visibleLength;
}

void WaveNavigator::mouseDrag (const juce::MouseEvent& e)
{
    const auto r = dragRange (anchorLength, (double) e.getDistanceFromDragStartY(), (double) e.x, (double) getWidth());
    visibleLength = r.getLength();
    visibleStart = r.getStart();
    sendChangeMessage();
    repaint();
}

void WaveNavigator::timerCallback()
{
    // Audio the clip published since the last look (a recording's take, which no file announces), a
    // layer stacked onto it, or its audio having got a file of its own: each a few counters' look.
    if (player != nullptr)
    {
        const auto publication = player->clip.getPublicationCount();
        const auto layers = player->clip.getLayerCount();
        const bool isTake = isTakeShown();
        if (publication != seenPublication || layers != seenLayers || isTake != wasTakeShown)
        {
            seenPublication = publication;
            seenLayers = layers;
            wasTakeShown = isTake;
            changeListenerCallback (nullptr);
            return;
        }
    }
    if ((thumbnailFile.isNotEmpty() && !thumbnail->isFullyLoaded()) || isAwaitingTake)
        repaint();
}

void WaveNavigator::paint (juce::Graphics& g)
{
    shiftColours();
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll (findColour (backgroundColourId));
    drewThumbnail = false;
    drewTake = false;
    if (player == nullptr)
        return;

    const auto c = findColour (accentColourId).withSaturation (0.33f).withBrightness (0.66f);
    juce::ColourGradient fill (c, 0.0f, 0.0f, c, 0.0f, (float) h, false);
    fill.addColour (0.5, c.withMultipliedBrightness (0.5f));
    isAwaitingTake = false;
    if (isTakeShown())
    {
        updateTakeOutline();
        isAwaitingTake = takeLevels.empty();
        if (!takeLevels.empty())
        {
            g.setGradientFill (fill);
            paintTake (g);
            drewTake = true;
        }
    }
    else if (isClipLoaded() && thumbnail->getTotalLength() > 0.0)
    {
        // The length grows while the reader fills the thumbnail in.
        endTime = thumbnail->getTotalLength();
        g.setGradientFill (fill);
        thumbnail->drawChannels (g, { 2, 2, w - 4, h - 4 }, startTime, endTime, 0.96f);
        drewThumbnail = true;
    }

    const int x0 = (int) (w * visibleStart) + 1;
    const int bw = (int) (w * visibleLength) - 2;
    const juce::Rectangle<float> box ((float) x0, 3.0f, (float) bw, (float) (h - 6));
    const auto fg = findColour (foregroundColourId);
    g.setColour (fg.withAlpha (0.25f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (fg);
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    g.setColour (findColour (panelColourId));
    g.drawRect (getLocalBounds(), 1);
}

void WaveNavigator::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A take replaced the clip's file: the file's picture is no longer the clip's.
    if (isTakeShown())
        dropFileSource();
    else if (isClipLoaded())
        setSource (player->clip.getFile().getFullPathName());
    repaint();
}

void WaveNavigator::filesDropped (const juce::StringArray& files, int, int)
{
    // The player's own load path, as for a drop on the waveform: it leaves the deck alone for a
    // folder or a file it cannot read, and gives a new clip fresh cues and meta.
    if (player != nullptr && !files.isEmpty() && juce::File::isAbsolutePath (files[0]) &&
        WaveformViewer::isAudioFile (juce::File (files[0])))
        player->loadMediaFile (juce::File (files[0]));
}
