#pragma once

#include "editor/SamplePlayerRef.h"
#include "widgets/ColorShiftingComponent.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>
#include <memory>
#include <vector>

class SamplePlayer;

// The overview strip along the bottom of a waveform viewer for clips longer than a minute: a
// thumbnail of the whole clip and a box over the part the viewer shows. A vertical drag zooms (150
// pixels down narrow the range by a whole clip length, down to 5 %), the range stays centred on the
// mouse where the ends allow, and each move sends a change message the viewer follows.
//
// The thumbnail is read from the clip's file by the framework's thumbnail reader on its own thread;
// paint only draws what it has so far. A clip that no file holds (a recording not saved yet, or a
// file with layers stacked onto it since it was read) is drawn from the clip's own overview instead,
// worked out again when the clip publishes other audio or a layer changes it; once a save has
// written it to a file, that outline stays. Threads: message thread only.
class WaveNavigator : public ColorShiftingComponent,
                      public juce::ChangeListener,
                      public juce::ChangeBroadcaster,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr int timerIntervalWithSourceMs = 25;
    static constexpr double minLength = 0.05;
    static constexpr double pixelsPerClipLength = 150.0;

    explicit WaveNavigator (SamplePlayer* player);
    ~WaveNavigator() override;

    // Shows the file at that full path; nothing unless it names an existing file other than the one
    // shown. A file whose header cannot be read through keeps the thumbnail as it was, and the log
    // says why.
    void setSource (const juce::String& path);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics& g) override;

    // The player or the thumbnail changed: a clip loaded since becomes the thumbnail's source.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Repaints while the thumbnail fills in; a finished thumbnail repaints only on change.
    void timerCallback() override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The range after a drag of dy pixels (positive downwards) to x of a strip w wide, starting from
    // the anchor range. Pure.
    static juce::Range<double> dragRange (double anchorLength, double dy, double x, double w);

    const juce::String& getThumbnailFile() const noexcept { return thumbnailFile; }
    juce::AudioThumbnail& getThumbnail() noexcept { return *thumbnail; }
    // Whether the last paint drew the thumbnail of a file, or the outline of audio without one.
    bool drewThumbnailLastTime() const noexcept { return drewThumbnail; }
    bool drewTakeLastTime() const noexcept { return drewTake; }

    double visibleStart = 0.0, visibleLength = 1.0;
    double anchorStart = 0.0, anchorLength = 0.1;
    double startTime = 0.0, endTime = 0.0;

private:
    bool isClipLoaded() const;
    // Whether the clip is loaded and shown from its overview: no file holds its audio (a recording,
    // or a file stacked onto), or one does only since a save wrote the audio whose outline is drawn.
    bool isTakeShown() const;
    // Forgets the file's thumbnail: what it shows is no longer the clip.
    void dropFileSource();
    // The outline of the clip's audio from its overview, one level per pixel column; rebuilt when the
    // clip publishes other audio, a layer is stacked or the width changes, and empty until the
    // overview is there.
    void updateTakeOutline();
    // Fills the outline with the graphics context's fill.
    void paintTake (juce::Graphics& g);
    // Empty when the thumbnail may read the file, else why not (the end of a sentence).
    juce::String whyNotShown (const juce::File& file);

    SamplePlayerRef player;
    juce::String thumbnailFile;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache{ 10 };
    std::unique_ptr<juce::AudioThumbnail> thumbnail;
    bool drewThumbnail = false;
    bool drewTake = false;
    std::vector<float> takeLevels;
    std::uint32_t takePublication = 0, takeLayers = 0;
    int takeWidth = 0;
    // The clip's publication and layer counts and whether it showed a take at the timer's last look
    // (a take's file being written announces nothing to this view), and whether a take is shown that
    // waits for its overview.
    std::uint32_t seenPublication = 0, seenLayers = 0;
    bool wasTakeShown = false;
    bool isAwaitingTake = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveNavigator)
};
