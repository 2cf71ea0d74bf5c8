#pragma once

#include "base/ReaderCount.h"
#include "editor/CachedPicture.h"
#include "editor/SamplePlayerRef.h"
#include "widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class SamplePlayer;
class WaveNavigator;

// One hot-cue marker of a waveform viewer: a numbered vertical line. A drag moves its cue inside the
// viewer's visible range; Delete or Backspace clears the cue. Message thread only.
class PositionIndicator : public juce::Component, public juce::KeyListener
{
public:
    PositionIndicator (SamplePlayer* player, int index);
    ~PositionIndicator() override;

    void setPlayer (SamplePlayer* newPlayer) { player = newPlayer; }
    // Places the marker over its cue inside the visible range (proportions of the clip), or hides it.
    void updatePosition (float visibleStart, float visibleLength);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    // The cue a drag to screen x gives, for a parent at parentScreenX that is parentWidth wide. Pure.
    static float cueForDrag (int screenX, int parentScreenX, int parentWidth, float visibleStart, float visibleLength);

    bool selected = false;
    std::function<void()> onClick;
    const int index;

private:
    SamplePlayerRef player;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionIndicator)
};

// The view of one sample player's clip: the closed outline of both channels from the clip's stored
// overview, the play head with a trail whose length follows the playback speed and whose colour
// follows the level and the envelope, the title, up to eight hot-cue markers, an overview strip for
// clips longer than a minute and a load button. A press or drag moves the play position (scrubbing
// while the player runs); audio files, file-tree selections and store links may be dropped on it.
//
// Drawing: the outline is rebuilt only when its inputs change (size, visible range, clip, recording)
// and rendered once into a cached image; the moving play head and its trail are drawn over that
// image, and the 10 ms timer repaints only the strip the head left and the strip it reached.
//
// The player is held weakly: a viewer whose player is gone draws nothing and ignores the mouse.
// Threads: message thread only; everything it shows is read from the player's atomics and overview.
class WaveformViewer : public SyncRepaintComponent,
                       public juce::DragAndDropTarget,
                       public juce::FileDragAndDropTarget,
                       public juce::ChangeListener,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 10;
    static constexpr int numIndicators = 8;
    static constexpr int externalDragPixels = 200;
    // Timer ticks between repaints of a head that stays on its pixel (its trail follows the level).
    static constexpr int trailRefreshTicks = 4;

    explicit WaveformViewer (SamplePlayer* player);
    ~WaveformViewer() override;

    void setPlayer (SamplePlayer* newPlayer);
    SamplePlayer* getPlayer() const;
    void updateFromPlayer();
    void rebuildWaveformPath();
    // The play head's x in pixels, or -1 when it is not playing or outside the visible range.
    float getPlayheadX() const;

    // ---- juce::Component ---------------------------------------------------------------------
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // ---- Drag and drop -------------------------------------------------------------------------
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;

    // Whether a dropped web address may be fetched: the content service's own scheme and host.
    static bool isStoreLink (const juce::String& address);
    // Whether a file may be loaded as a clip (by its extension).
    static bool isAudioFile (const juce::File& file);

    // For owners and tests.
    WaveNavigator* getNavigator() const noexcept { return navigator.get(); }
    PositionIndicator& getIndicator (int i) { return *indicators[i]; }
    juce::DrawableButton& getLoadButton() noexcept { return loadButton; }
    const juce::Path& getWaveformPath() const noexcept { return waveformPath; }
    // How many times the outline was rebuilt (the cache missed).
    int getNumRebuilds() const noexcept { return numRebuilds; }
    // Whether the last paint drew the compact bar form, the head and the title.
    bool drewCompactForm() const noexcept { return lastPaint.compact; }
    bool drewPlayhead() const noexcept { return lastPaint.head; }
    bool drewTitle() const noexcept { return lastPaint.title; }
    bool drewAnything() const noexcept { return lastPaint.any; }

    int selectedIndicator = 0;
    bool dragOver = false;
    double pendingScrub = -1.0;
    float visibleStart = 0.0f, visibleLength = 1.0f;

    // Opens the "Browse Audio" window for an empty deck (a test may replace it).
    std::function<void()> onBrowse;

protected:
    // The clip's sample count; 0 without a player, without a clip or while it loads.
    int getClipLength() const;
    bool hasLoadedClip() const { return getClipLength() > 0; }
    // The clip sample under x for the visible range.
    double sampleAtX (float x) const;
    void paintOutlineImage (juce::Graphics& g);
    void showBrowser();

    SamplePlayerRef player;
    // The head's trail follows the player's output level, which is worked out while read.
    ReaderCount::Registration levelReading;
    juce::DrawableButton loadButton{ "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton purchaseButton{ "purchase", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton refreshButton{ "refresh" };
    std::unique_ptr<WaveNavigator> navigator;
    juce::OwnedArray<PositionIndicator> indicators;
    juce::Path waveformPath;
    juce::ColourGradient waveformFill;
    juce::Colour waveColour;

private:
    void setLoadButtonIcons();
    // Ends a scrub begun by a press: speed back to 1, no target, the player no longer held.
    void endScrub();
    // The strip the head and its trail cover at head x with trail length v (pixels).
    juce::Rectangle<int> headArea (float x, float v) const;
    float getTrailPixels() const;
    // The compact form's progress: the play position's share of the clip while playing, else 0.
    float compactProgress() const;

    struct Cache
    {
        float width = 0.0f, height = 0.0f, start = -1.0f, length = -1.0f;
        int samples = -1;
        juce::String path;
        bool recording = false;
    } cache;

    // A press on the view holds the player (set on a press with a clip, cleared on its release).
    bool isScrubbing = false;

    struct PaintFacts
    {
        bool any = false, compact = false, head = false, title = false;
    } lastPaint;

    // The outline (fill, centre line, stroke) rendered at the last rebuild, at the scale it was drawn.
    juce::Image outlineImage;
    float outlineScale = 0.0f;
    bool outlineDirty = true;
    int numRebuilds = 0;
    int tickCount = 0;
    juce::Rectangle<int> lastHeadArea;
    int ticksSinceHeadRepaint = 0;
    int lastCompactDot = -1;
    // The positional glow over the view, drawn once per size, colour and place.
    CachedPicture glowPicture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformViewer)
};
