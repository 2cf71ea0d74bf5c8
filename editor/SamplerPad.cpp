/*
 * Shows one sampler pad and turns mouse presses, menu choices and drops into actions on its
 * player. Painting reads the player's state afresh and draws the frame, then either a download
 * ring or the level picture with the state icon; the picture and the icon are cached between
 * paints. A press in the launch region raises the launch parameter, and the release lowers it
 * again. The player and the launch parameter may each be missing, so the handlers test for them
 * before use.
 */
#include "editor/SamplerPad.h"

#include "content/API_Adaptor.h"
#include "content/DownloadLocations.h"
#include "content_ui/PresetBrowserLayout.h"
#include "context/MySharedData.h"
#include "editor/ChainView.h"
#include "editor/WaveformViewer.h"
#include "engine/SamplePlayer.h"
#include "engine/SamplePlayerEffectsHost.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

#include <cmath>

namespace
{
constexpr int markerColourId = 10005;
constexpr int accentColourId = 10020;
constexpr int loadMenuIcon = 18;
constexpr int learnMenuIcon = 58;
constexpr int effectsMenuIcon = StyleSheet::layoutIcon;

// The icon drawn for the stacking state: the shared icon's shape in the stacking colour. The copy
// is tinted, never the look and feel's own icon, which other views draw in its usual colours.
constexpr int stackingIcon = 27;
} // namespace

// The level reader is registered for the pad's whole life, because paint asks the player's output
// node for its level. The launch parameter is set only when the player has parameters; the menu
// and mouse code relies on it being null otherwise.
SamplerPad::SamplerPad (SamplePlayer* p)
    : player (p)
    , levelReading (p != nullptr ? p->outNode.addLevelReader() : ReaderCount::Registration{})
{
    jassert (p != nullptr);
    setName ("SamplerPad");
    if (p != nullptr && p->getNumParams() > 0)
        launchParameter = p->getParam (SamplePlayer::launchIndex);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    if (p != nullptr)
    {
        // The index counts from zero and the identifier from one, so index 0 becomes "Pad 1".
        setComponentID ("Pad " + juce::String (p->getIndex() + 1));
        p->addChangeListener (this);
    }
    updateFrameRate();
}

SamplerPad::~SamplerPad()
{
    if (player != nullptr)
        player->removeChangeListener (this);
}

bool SamplerPad::isInLaunchRegion (float x, float y, float w, float h)
{
    // launchRegion is a fraction of each side, measured from the top left corner. The comparisons
    // are strict, so points on the edges are outside, and a pad without size has no launch region.
    return 0.0f < x && x < launchRegion * w && 0.0f < y && y < launchRegion * h;
}

int SamplerPad::pictureSample (int x, int w, int windowLength, int windowStart, int n, bool wraps)
{
    // Maps a pixel column to a sample of the window. With w = 100, a window of 20000 and a start
    // of -10000, x = 50 gives sample 0 and x = 0 gives -10000. Wrapped in a clip of 3000 samples,
    // -10000 leaves -1000, and adding 3000 gives 2000. Without wrapping the result can be negative
    // or past the end, and the caller receives it as it is.
    int s = (int) ((float) x / (float) juce::jmax (1, w) * (float) windowLength + (float) windowStart);
    // A fresh recording may have no samples yet; a proper modulo also for s below -n.
    if (wraps && n > 0)
        s = ((s % n) + n) % n;
    return s;
}

int SamplerPad::stateIconIndex (const SamplePlayer& p)
{
    // Without audio the icon tells only whether the player is armed to record; the play mode
    // matters once there is something to play.
    if (!p.hasAudio())
        return p.armToRec.load() ? 3 : 64;
    return playModeIconIndex (p);
}

int SamplerPad::playModeIconIndex (const SamplePlayer& p)
{
    // Recording is tested before stacking, so it wins if both are set. The icon of stackingIcon
    // has two meanings: stacking outside Track mode, and playing in Track mode. Callers that tint
    // it must therefore check the state or the mode, not the index alone.
    const bool isRecording = p.isRecording();
    const bool isStacking = p.isStacking();
    if (p.getPlayMode() != SamplePlayer::Track)
    {
        if (isRecording)
            return 4;
        if (isStacking)
            return stackingIcon;
        if (p.isPlaying())
            return p.isLongerThanAMinute() ? 13 : 10;
        return 8;
    }
    if (isRecording || isStacking)
        return 4;
    return p.isPlaying() ? stackingIcon : 25;
}

void SamplerPad::updateFrameRate()
{
    // Called again from each paint and each change message, so the rate rises when activity starts
    // and falls back soon after it ends.
    const bool isActive = player != nullptr && (player->isPlaying() || player->isRecording() || player->isStacking() ||
                                                player->isDownloading());
    frameRate = isActive ? activeFrameRate : idleFrameRate;
}

void SamplerPad::rebuildPadPath()
{
    // The old picture is dropped first, so a pad without a player or without size ends up with an
    // empty path.
    padPath.clear();
    if (player == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // This lone point in the top left corner draws nothing, but it stretches the path's bounds to
    // the full height of the pad. The scaling below works from those bounds, so a quiet clip stays
    // low instead of being blown up to full height.
    padPath.startNewSubPath (0.0f, 0.0f);
    padPath.startNewSubPath ((float) w, (float) h);

    // A loading clip counts as empty, which also turns the wrapping off in pictureSample.
    const int n = player->clip.isLoading() ? 0 : player->clip.getNumSamples();
    const double p = player->getPosition();
    // The picture covers a quarter of a bar centred on the play position: with 88200 samples per
    // bar the window is 22050 long and starts 11025 before the position. A position past the end
    // of the clip is taken as 0.
    const int windowLength = (int) ((float) shared->getSamplesPerBar() * 0.25f);
    const int windowStart = (p > (double) n ? 0 : (int) p) - windowLength / 2;
    // The samples covered by one pixel, at least one, so that a very short window still asks for a
    // level.
    const int spp = juce::jmax (1, (int) ((float) windowLength / (float) w));
    const bool wraps = player->getPlayMode() == SamplePlayer::Track;

    // Runs from right to left because the outline was started at the bottom right corner; it ends
    // at the bottom left, and filling closes it along the base.
    for (int x = w; x >= 0; x -= 2)
    {
        const int s = pictureSample (x, w, windowLength, windowStart, n, wraps);
        const float level = player->getAudioInfoForClip (s, spp, -1);
        // Levels are drawn in decibels, with 60 dB spanning the height. A level of 0.1 is -20 dB,
        // so r is 40 / 60, about 0.67, and the point lies a third of the way down. Zero is handled
        // apart because it has no logarithm, and anything under -60 dB lies on the base line.
        const float db = level > 0.0f ? std::max (20.0f * std::log10 (level), -100.0f) : -100.0f;
        const float r = juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f);
        padPath.lineTo ((float) x, (1.0f - r) * (float) h);
    }
    padPath.lineTo (0.0f, (float) h);
    if (padPath.getBounds().getHeight() <= 0.0f)
        return;

    const float fw = (float) w;
    const float fh = (float) h;
    // Squeezes the outline into the top quarter, adds a flipped copy of half that height beneath
    // it as a reflection, and moves both down by half the pad. On a pad 160 high the picture
    // covers 80 to 120 and the reflection 120 to 140. The order matters: the copy is flipped about
    // the already scaled height.
    padPath.applyTransform (padPath.getTransformToScaleToFit (0.0f, 0.0f, fw, fh / 4.0f, false));
    auto mirror = padPath;
    mirror.applyTransform (
        juce::AffineTransform::verticalFlip (mirror.getBounds().getHeight()).translated (0.0f, fh / 4.0f));
    mirror.applyTransform (mirror.getTransformToScaleToFit (0.0f, fh / 4.0f, fw, fh / 8.0f, false));
    mirror.setUsingNonZeroWinding (false);
    padPath.addPath (mirror);
    padPath.applyTransform (juce::AffineTransform::translation (0.0f, fh / 2.0f));
}

// ---- Menu --------------------------------------------------------------------------------------

juce::PopupMenu SamplerPad::buildMenu()
{
    juce::PopupMenu menu;
    // An empty menu is returned when either is missing, since the entries below are built from
    // both.
    if (player == nullptr || launchParameter == nullptr)
        return menu;
    auto loadIcon = StyleSheet::copyDefaultIcon (loadMenuIcon);
    auto learnIcon = StyleSheet::copyDefaultIcon (learnMenuIcon);
    auto load = player->createLoadMenu();
    // The maker's folder upload publishes every clip of a desktop folder as a preset: only for the
    // developer accounts, among the other ways of loading a deck.
    if (shared->hasDeveloperRights())
        load.addColouredItem (SamplePlayer::presetUploaderMenuId, uploadFolderItemText, juce::Colours::orange);
    menu.addSubMenu ("Load", load, true, std::move (loadIcon));
    juce::PopupMenu learn;
    launchParameter->addLearnMenuItems (learn);
    menu.addSubMenu ("Learn", learn, true, std::move (learnIcon));
    menu.addItem (showEffectsId, "Effects Chain", true, false, StyleSheet::copyDefaultIcon (effectsMenuIcon));
    if (shared->hasDeveloperRights())
    {
        menu.addSeparator();
        // The facts take four consecutive ids from firstFactId; handleMenuResult skips exactly
        // that range, so a fifth fact needs the range there widened.
        const auto range = launchParameter->getCurrentRange();
        const auto name = launchParameter->getName (100);
        menu.addColouredItem (firstFactId, name.isEmpty() ? juce::String ("invalid") : name, juce::Colours::orange);
        menu.addColouredItem (firstFactId + 1, "min: " + juce::String (range.start), juce::Colours::orange);
        menu.addColouredItem (firstFactId + 2, "max: " + juce::String (range.end), juce::Colours::orange);
        menu.addColouredItem (firstFactId + 3,
                              "units: " + launchParameter->getUnits() + " " + launchParameter->getLabel(),
                              juce::Colours::orange);
        menu.addSeparator();
    }
    return menu;
}

void SamplerPad::handleMenuResult (int result)
{
    // Zero is what the menu reports when it is dismissed without a choice.
    if (result <= 0 || player == nullptr)
        return;
    // Each handles only its own ids; the developer facts do nothing.
    if (result >= firstFactId && result < firstFactId + 4)
        return;
    if (result == showEffectsId)
    {
        ChainView::showChainOf (*player.get(), *this);
        return;
    }
    // The result goes to the load handler and then to the learn handler, without a test of which
    // submenu it came from. The ids of the two must not overlap, or one choice would act twice.
    player->triggerLoadDialog (result);
    if (launchParameter != nullptr)
        launchParameter->handleLearnMenuResult (result);
}

// ---- Mouse -------------------------------------------------------------------------------------

void SamplerPad::showBrowser()
{
    // A callback set by the pad's owner replaces the audio browser altogether.
    if (onBrowse)
    {
        onBrowse();
        return;
    }
    // The library's clips and the store's, searched together; what the user picks loads here.
    if (auto* p = player.get())
        PresetBrowserLayout::openAudioBrowser (*p);
}

void SamplerPad::mouseDown (const juce::MouseEvent& e)
{
    if (player == nullptr)
        return;
    if (e.mods.isPopupMenu() && launchParameter != nullptr)
    {
        // The menu is shown asynchronously, and the pad may be deleted while it is open. The safe
        // pointer turns null then, and the choice is dropped.
        juce::Component::SafePointer<SamplerPad> self (this);
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                   [self] (int result)
                                   {
                                       if (self != nullptr)
                                           self->handleMenuResult (result);
                                   });
        return;
    }
    if (launchParameter != nullptr &&
        isInLaunchRegion ((float) e.x, (float) e.y, (float) getWidth(), (float) getHeight()))
    {
        // The gesture is opened before the value changes, so the launch is recorded as part of it.
        // A pad with neither audio nor an armed recording has nothing to launch and opens the
        // browser instead.
        launchParameter->beginGesture();
        if (player->hasAudio() || player->armToRec.load())
            launchParameter->setNormalisedValue (1.0f, true, 0.0);
        else
            showBrowser();
    }
    // Tested again because the launch or the browser callback has run in between. A press that
    // opened the menu has already returned, so it does not select the player.
    if (player != nullptr)
        player->makeSelected();
}

void SamplerPad::mouseUp (const juce::MouseEvent&)
{
    if (launchParameter == nullptr)
        return;
    // Always, also when the pointer left the pad: a held launch must never stay on.
    if (launchParameter->getValue() > 0.0f)
        launchParameter->setNormalisedValue (0.0f, true, 0.0);
    launchParameter->endGesture();
}

void SamplerPad::mouseExit (const juce::MouseEvent& e)
{
    if (launchParameter != nullptr)
        launchParameter->endGesture();
    // Undoes the pointing hand that a file drag over the pad sets.
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragOver = false;
    SyncRepaintComponent::mouseExit (e);
}

void SamplerPad::mouseDrag (const juce::MouseEvent& e)
{
    // The clip's file is dragged out only when the preset is owned, the pointer has left the pad
    // and has moved more than externalDragPixels; shorter movements remain an ordinary press.
    if (player == nullptr || !player->isPresetOwned() || isMouseOver() ||
        e.getDistanceFromDragStart() <= externalDragPixels)
        return;
    const auto file = player->clip.getFile();
    // A clip with no file on disk offers nothing to drag. The false means the receiver may copy
    // the file but not move it away from the player.
    if (file.existsAsFile())
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false);
}

// ---- Painting ----------------------------------------------------------------------------------

void SamplerPad::paint (juce::Graphics& g)
{
    drewRing = false;
    // Done before the null test, so a pad whose player has gone drops to the idle rate.
    updateFrameRate();
    if (player == nullptr)
        return;
    shiftColours();
    const int w = getWidth();
    const int h = getHeight();
    const float fw = (float) w;
    const float fh = (float) h;

    // The tints build on each other in this order: the state colour goes a third of the way to the
    // accent, hovering brightens it, and a drag or a selection pulls the result towards the marker
    // colour. Selection comes last and at 75 percent outweighs the others.
    auto c = player->getStateColour().interpolatedWith (findColour (accentColourId), 0.33f);
    if (isMouseOver())
        c = c.withMultipliedBrightness (1.3f);
    if (dragOver)
        c = c.interpolatedWith (findColour (markerColourId), 0.6f);
    const bool isSelected = player->isSelected();
    if (isSelected)
        c = c.interpolatedWith (findColour (markerColourId), 0.75f);
    const auto edge = c.withMultipliedBrightness (1.5f).withRotatedHue (0.1f);

    g.setGradientFill (juce::ColourGradient (c, fw / 2.0f, fh / 2.0f, edge, fw, fh, true));
    g.drawRoundedRectangle (1.0f, 1.0f, fw - 2.0f, fh - 2.0f, 4.0f, 1.5f);

    // Until a download reports some progress q is 0, and the pad keeps its usual picture.
    const float q = player->isDownloading() ? player->getDownloadProgress() : 0.0f;
    if (q > 0.0f)
    {
        // The ring is inset by a sixth of the width and grows clockwise from the top: on a pad 120
        // wide the inset is 20, and a quarter of the download draws a quarter of the circle.
        const int g6 = w / 6;
        juce::Path ring;
        ring.addPieSegment ((float) g6, (float) g6, fw - 2.0f * (float) g6, fh - 2.0f * (float) g6, 0.0f,
                            q * juce::MathConstants<float>::twoPi, 0.75f);
        g.setColour (c.withRotatedHue (q * 0.2f + 0.1f));
        g.fillPath (ring);
        drewRing = true;
    }
    else
    {
        if (player->hasAudio())
        {
            // A stopped pad reuses its picture, since the play position the picture is centred on
            // does not advance. An empty path is built whatever the state.
            if (player->isPlaying() || player->isRecording() || padPath.getLength() == 0.0f)
                rebuildPadPath();
            auto f = findColour (accentColourId);
            if (isSelected)
                f = f.brighter (0.4f);
            if (player->isRecording() || player->isStacking())
                f = f.interpolatedWith (juce::Colours::red, 0.9f);
            // The output level lifts the brightness at the centre, from 1.0 times at silence to
            // 1.5 times at a level of 1.
            const float k = player->outNode.getLevel (-1);
            g.setGradientFill (juce::ColourGradient (f.withMultipliedBrightness (k * 0.5f + 1.0f), fw / 2.0f, fh / 2.0f,
                                                     f.withAlpha (0.15f), fw, fh / 2.0f, true));
            g.fillPath (padPath);
            g.setGradientFill (juce::ColourGradient (
                f.withMultipliedBrightness (1.5f).withRotatedHue (0.1f).withMultipliedSaturation (1.3f), fw / 2.0f,
                fh / 2.0f, f.withAlpha (0.05f), fw, fh / 2.0f, true));
            g.strokePath (padPath,
                          juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            // Emptying the path makes the length test above rebuild it when audio arrives, even if
            // the pad is not playing.
            padPath.clear();
        }

        // The frame is drawn already, so this highlight reaches only the icon and marks the corner
        // that launches.
        const auto mouse = getMouseXYRelative();
        if (isMouseOver() && isInLaunchRegion ((float) mouse.x, (float) mouse.y, fw, fh))
            c = c.withMultipliedBrightness (1.6f).withMultipliedSaturation (1.6f).withRotatedHue (0.05f);

        const int iconIndex = stateIconIndex (*player);
        // Copied once per state, not on every frame of a playing pad.
        if (iconIndex != shownIconIndex)
        {
            shownIconIndex = iconIndex;
            stateIcon = StyleSheet::copyDefaultIcon (iconIndex);
        }
        if (auto* icon = stateIcon.get())
        {
            // The colours are set on every paint, although the icon is copied once per state,
            // because they follow hovering, selection and the player's state colour. Dark red is
            // kept from Track mode, where the same icon stands for playing.
            icon->setStrokeThickness (4.0f);
            icon->setStrokeFill (iconIndex == stackingIcon && player->getPlayMode() != SamplePlayer::Track
                                     ? juce::Colours::darkred
                                     : c.withMultipliedBrightness (1.5f));
            icon->setFill (c.withMultipliedBrightness (0.6f));
            icon->drawWithin (g, { 4.0f, 4.0f, (float) (2 * w / 5), (float) (2 * h / 5) },
                              juce::RectanglePlacement::stretchToFit, 1.0f);
        }
    }

    // Marks, for developer accounts, audio whose preset has no asset id. A preset without an
    // "asset" child is marked too, since the lookup then returns an invalid tree that has no
    // properties.
    if (shared->hasDeveloperRights() && player->hasAudio() &&
        !player->getPresetMeta().getChildWithName ("asset").hasProperty ("id"))
    {
        g.setColour (juce::Colours::red);
        g.setFont (juce::Font (15.0f));
        g.drawText ("!", w - 20, 5, 15, 15, juce::Justification::centred);
    }
    CachedPicture::paintGlow (g, *this, glowPicture);
}

void SamplerPad::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateFrameRate();
    repaint();
}

// ---- Drops -------------------------------------------------------------------------------------

void SamplerPad::itemDragEnter (const SourceDetails&)
{
    dragOver = true;
    repaint();
}

void SamplerPad::itemDragExit (const SourceDetails&)
{
    dragOver = false;
    repaint();
}

void SamplerPad::itemDropped (const SourceDetails& details)
{
    if (player == nullptr)
        return;
    // The dropped text can be a web link, an absolute file path or a plug-in identifier, tested in
    // that order, so only text that is neither of the first two is looked up among the plug-ins.
    const auto text = details.description.toString();
    if (juce::URL::isProbablyAWebsiteURL (text))
    {
        // Only the content service's links are fetched, into their confined mirror; the player loads
        // the finished download from its reply.
        if (WaveformViewer::isStoreLink (text))
        {
            const juce::URL link (text);
            // The link's local path decides the next step: a path accepted as an audio file is
            // loaded at once, any other path leads to a download, and an empty one means the link
            // is ignored.
            const auto local = urlToLocalFile (link);
            if (local.isNotEmpty() && WaveformViewer::isAudioFile (juce::File (local)))
                player->loadMediaFile (juce::File (local));
            else if (local.isNotEmpty())
                player->fetchDroppedLink (link);
        }
    }
    else if (juce::File::isAbsolutePath (text) && juce::File (text).existsAsFile())
    {
        if (WaveformViewer::isAudioFile (juce::File (text)))
            player->loadMediaFile (juce::File (text));
    }
    else if (text.isNotEmpty())
    {
        // Only plug-ins the known list holds may be added.
        if (auto type = shared->knownPlugins.getTypeForIdentifierString (text))
            player->getPlayerChain().addPlugin (*type);
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    dragOver = false;
    repaint();
}

bool SamplerPad::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Only a single file is accepted. Its type is not checked here, so the pad lights up for any
    // file and filesDropped makes the final choice.
    if (files.size() != 1)
        return false;
    dragOver = true;
    // Not the copying cursor: JUCE 7 decodes its X11 form from a GIF its decoder overreads.
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    repaint();
    return true;
}

void SamplerPad::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void SamplerPad::filesDropped (const juce::StringArray& files, int, int)
{
    // The path is tested before a File is made from it, because JUCE expects File to be given
    // absolute paths.
    if (player != nullptr && files.size() == 1 && juce::File::isAbsolutePath (files[0]) &&
        WaveformViewer::isAudioFile (juce::File (files[0])))
        player->loadMediaFile (juce::File (files[0]));
    // The highlight is cleared whether or not the file was taken.
    dragOver = false;
    repaint();
}
