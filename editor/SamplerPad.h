#pragma once

#include "base/ReaderCount.h"
#include "editor/CachedPicture.h"
#include "editor/SamplePlayerRef.h"
#include "widgets/SyncRepaintComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MidiParam;
class SamplePlayer;

// The square pad of one sample player in the crossfader editor: a tile coloured by the player's
// state with the state icon in its top-left corner and, while the player has audio, a mirrored
// level picture of the beat around the play position. A press in the top-left 55 % launches the
// player (Launch is 1 while held) or, with nothing to play, opens the audio choice; a right click
// opens the load and learn menu, which also shows the player's effect chain; files, store links and
// plug-in identifiers may be dropped on it.
//
// Repaints: in step with the display (at most 40 a second) while the player plays, records or
// downloads; an idle pad repaints only on the player's change messages and mouse activity.
// Threads: message thread only; the player is held weakly.
class SamplerPad : public SyncRepaintComponent,
                   public juce::ChangeListener,
                   public juce::DragAndDropTarget,
                   public juce::FileDragAndDropTarget
{
public:
    static constexpr float activeFrameRate = 40.0f;
    // A display-rate repaint is never due (once in about eleven days).
    static constexpr float idleFrameRate = 1.0e-6f;
    static constexpr float launchRegion = 0.55f;
    static constexpr int externalDragPixels = 100;
    // Pop-up menu ids of the developer facts.
    static constexpr int firstFactId = 1111;
    // The pop-up menu's item that shows the player's effect chain (clear of the load menu's ids,
    // the learn items and the mapped triggers).
    static constexpr int showEffectsId = 5000;
    // The developer accounts' item of the "Load" submenu that starts the player's folder upload.
    static constexpr const char* uploadFolderItemText = "Upload Sample Player Folder";

    // player must not be null.
    explicit SamplerPad (SamplePlayer* player);
    ~SamplerPad() override;

    void rebuildPadPath();
    // Whether (x, y) lies in the launch region of a w x h pad. Pure.
    static bool isInLaunchRegion (float x, float y, float w, float h);
    // The clip sample the picture shows at x for window start m and length l in a clip of n
    // samples: Track mode wraps at the clip's ends, the other modes leave the sample outside. Pure.
    static int pictureSample (int x, int w, int windowLength, int windowStart, int n, bool wraps);
    // The look-and-feel icon of the player's state.
    static int stateIconIndex (const SamplePlayer& player);
    // The icon for what a player with something to play is doing, by its play mode; the deck's
    // launch button shares it.
    static int playModeIconIndex (const SamplePlayer& player);

    // The menu a right click shows, and what a choice from it does.
    juce::PopupMenu buildMenu();
    void handleMenuResult (int result);

    // ---- juce::Component ---------------------------------------------------------------------
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    const juce::Path& getPadPath() const noexcept { return padPath; }
    // Whether the last paint drew the download ring.
    bool drewDownloadRing() const noexcept { return drewRing; }

    bool dragOver = false;
    // Opens the "Browse Audio" window for an empty deck (a test may replace it).
    std::function<void()> onBrowse;

private:
    void updateFrameRate();
    void showBrowser();

    MidiParam* launchParameter = nullptr;
    SamplePlayerRef player;
    // The pad glows with the player's output level, which is worked out while read.
    ReaderCount::Registration levelReading;
    juce::Path padPath;
    bool drewRing = false;
    // The positional glow over the view, drawn once per size, colour and place.
    CachedPicture glowPicture;
    // The state icon drawn, copied from the look and feel when the state changes.
    std::unique_ptr<juce::DrawablePath> stateIcon;
    int shownIconIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplerPad)
};
