/*
 * Builds the reverb's panel and keeps its picture, notices and visible parts in step with the
 * processor. Button clicks change toggles that resized() reads, so layout and visibility are
 * settled in one place. Change messages from the processor lead to refreshImage(), which shows a
 * local picture and may ask the store; the store client's own message leads to takeInfoReply(),
 * which matches the answer to the awaited asset. A timer, running while the panel is in a window,
 * polls the feedback flag and the impulse file. Chosen files come back asynchronously and are
 * checked before they touch the processor or the picture.
 */
#include "effect_ui/MirebellUI.h"

#include "base/SharedFolders.h"
#include "base/ToastMessage.h"
#include "content/DownloadLocations.h"
#include "content_ui/SearchLayout.h"
#include "context/MySharedData.h"
#include "effect_ui/EffectPanelSliders.h"
#include "effect_ui/TransferCurve.h"
#include "effects/MirebellProcessor.h"
#include "presets/PresetFiles.h"
#include "widgets/PanelBackground.h"
#include "widgets/Screen.h"
#include "widgets/SettingsWindow.h"
#include "widgets/ShownInWindow.h"
#include "widgets/StyleSheet.h"

namespace
{
const juce::Colour darkOrange (0xffff8c00);
const juce::Colour orange (0xffffa500);
// takeInfoReply() looks for the answer to getAudioInfo() under a URL built from this path.
const char* const infoRequestPath = "clip/get_audio_info/";

// The button copies the drawables it is given, so the local icon may go when this returns. The
// same icon serves the normal and the toggled-on state. An empty path stands in when the style
// sheet has no icon, because a normal image is required.
void setUpIconButton (juce::DrawableButton& b, int iconIndex, const juce::String& tooltip)
{
    auto icon = StyleSheet::copyDefaultIcon (iconIndex);
    if (icon == nullptr)
        icon = std::make_unique<juce::DrawablePath>();
    icon->setFill (juce::Colours::white);
    b.setImages (icon.get(), nullptr, nullptr, nullptr, icon.get());
    b.setTooltip (tooltip);
}

// Tests for a substring of the extension, not for equality: ".WAV" matches "wav", and ".aiff"
// already matches "aif". A name without an extension matches nothing.
bool extensionContains (const juce::File& file, std::initializer_list<const char*> kinds)
{
    const auto extension = file.getFileExtension();
    for (const auto* kind : kinds)
        if (extension.containsIgnoreCase (kind))
            return true;
    return false;
}

// Parameter names and values are parallel arrays, so the index of the name picks its value. An
// absent parameter gives an empty string, which equals no asset id in takeInfoReply().
juce::String requestField (const juce::URL& url, const juce::String& name)
{
    const int index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

void drawBanner (juce::Graphics& g, const juce::Component& colours, juce::Rectangle<float> box,
                 const juce::String& text)
{
    g.setColour (colours.findColour (StyleSheet::panelColourId).withAlpha (0.7f));
    g.fillRect (box);
    g.setColour (darkOrange);
    g.setFont (22.0f);
    g.drawText (text, box, juce::Justification::centred, false);
}
} // namespace

// ---- ParamPanel ---------------------------------------------------------------------------------

MirebellUI::ParamPanel::ParamPanel (MirebellProcessor* processor)
{
    EffectPanelSliders::addOnePerParameter (*this, *processor, sliders);
    for (auto* s : sliders)
        s->alwaysKnob = true;
}

MirebellUI::ParamPanel::~ParamPanel() = default;

void MirebellUI::ParamPanel::paint (juce::Graphics& g)
{
    shiftColours();
    drawPanelBackground (g, getLocalBounds().toFloat(), findColour (StyleSheet::panelColourId).withAlpha (0.9f));
}

void MirebellUI::ParamPanel::resized()
{
    // The guard keeps the divisor n - 2 above zero and makes sure sliders[2] exists. With 8
    // sliders and a height of 423, b is about 69.2: the bars start at 0, 69 and 138 and are 65
    // high. The knobs then start at d = 207 with a side of e = (423 - 207 - 8) / 4 = 52, and the
    // four of them end at 415.
    const int n = sliders.size();
    if (n < 4)
        return;
    const int w = getWidth(), h = getHeight();
    const float b = (float) (h - 8) / (float) (n - 2);
    for (int i = 0; i < 3; ++i)
        sliders[i]->setBounds (4, (int) ((float) i * b), w - 8, (int) (b - 4.0f));
    const int d = sliders[2]->getBottom() + 4;
    const int e = juce::jmax (0, (h - d - 8) / 4);
    // Stops before the last slider, which gets no bounds here. The size e allows for four knobs in
    // the column.
    for (int i = 3; i < n - 1; ++i)
        sliders[i]->setBounds (w / 2 - e / 2, d + (i - 3) * e, e, e);
}

// ---- FeedbackAlert ------------------------------------------------------------------------------

MirebellUI::FeedbackAlert::FeedbackAlert (MirebellProcessor* p)
    : processor (p)
{
    setVisible (false);
}

void MirebellUI::FeedbackAlert::paint (juce::Graphics& g)
{
    if (processor->feedbackDetected.load())
        drawBanner (g, *this, getLocalBounds().toFloat(), "-= Feedback Detected =-");
}

void MirebellUI::FeedbackAlert::mouseDown (const juce::MouseEvent&)
{
    // The flag is cleared before hiding, or the next poll() would bring the alert straight back.
    // The panel's own poll() sees the cleared flag and takes the glow off the meter.
    processor->feedbackDetected.store (false);
    setVisible (false);
}

void MirebellUI::FeedbackAlert::poll()
{
    if (!isVisible() && processor->feedbackDetected.load())
    {
        setVisible (true);
        repaint();
    }
}

// ---- MirebellUI ---------------------------------------------------------------------------------

MirebellUI::MirebellUI (MirebellProcessor* p)
    : outputMeter (&p->outNode, "Volume")
    , processor (p)
    , shared (MySharedData::getInstance())
    , feedbackAlert (p)
    , paramPanel (p)
{
    // Must exist before setSize() below, because that calls resized(), which uses the browser
    // without a null check.
    browser = std::make_unique<SearchLayout> (*processor);

    // The rights are tested once here to decide whether the views exist at all. Whether they show
    // is decided again at each layout by showsDeveloperViews(), so code that uses them has to
    // allow for null pointers.
    if (shared->hasDeveloperRights())
    {
        compressorView.reset (new TransferCurve (&processor->compressor));
        equaliserView.reset (processor->equaliser.createInternalUI());
        for (auto* view : { compressorView.get(), equaliserView.get() })
            if (view != nullptr)
                addAndMakeVisible (view);
    }

    addAndMakeVisible (outputMeter);
    outputMeter.setGainParameter (processor->getParam (7), false);
    if (auto* fader = outputMeter.getGainSlider())
        fader->setNameAndRelabel ("V");
    outputMeter.setShowGainSlider (true);

    paramPanel.setAlpha (0.85f);
    addAndMakeVisible (paramPanel);
    imageBox.vignette = true;
    addAndMakeVisible (imageBox);
    browser->setAlpha (0.9f);
    addAndMakeVisible (*browser);

    setUpIconButton (loadButton, 64, "Load IR\nLoad your own impulse responses!");
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    setUpIconButton (imageButton, 80, "Image\nAdd an image of the space");
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff008000));
    setUpIconButton (showControlsButton, 85, "Show Controls");
    setUpIconButton (showBrowserButton, 78, "Show Browser");
    // A click flips the toggle state before the listeners are called, so resized() already reads
    // the new state when buttonClicked() calls it. Both toggles start off, which leaves the
    // controls and the browser hidden at first.
    for (auto* b : { &showControlsButton, &showBrowserButton })
        b->setClickingTogglesState (true);
    impulseButton.setTooltip ("Impulse\nShow the panel of the impulse's convolution");
    impulseButton.setWantsKeyboardFocus (false);
    impulseButton.addListener (this);
    addAndMakeVisible (impulseButton);
    for (auto* b : { &loadButton, &imageButton, &showControlsButton, &showBrowserButton })
    {
        b->addListener (this);
        addAndMakeVisible (b);
    }
    addChildComponent (feedbackAlert);

    storeClient.setUserData (shared->getUserData());
    // Listening starts before refreshImage() can send the first request, so its answer has a
    // receiver.
    storeClient.addChangeListener (this);
    refreshImage();
    // Runs the first layout, so the child components and their toggle states have to be set up by
    // this point.
    setSize (naturalWidth, naturalHeight);
    processor->addChangeListener (this);
}

MirebellUI::~MirebellUI()
{
    stopTimer();
    impulseButton.removeListener (this);
    // Its overlay closes with it.
    delete impulseWindow.getComponent();
    processor->removeChangeListener (this);
    storeClient.removeChangeListener (this);
    // The glow is declared after the meter and so is destroyed before it. Without this line the
    // meter would be left pointing at a dead effect.
    outputMeter.setComponentEffect (nullptr);
}

bool MirebellUI::showsDeveloperViews() const
{
    return shared->showDebug.load() && shared->hasDeveloperRights();
}

void MirebellUI::resized()
{
    // Also serves as the refresh after a toggle click, since visibility is set here together with
    // the bounds. Later positions build on earlier ones: the load button needs the browser's
    // bounds, and the meter needs the parameter panel's.
    const int w = getWidth(), h = getHeight();
    imageBox.setBounds (0, 0, w, h);
    imageBox.toBack();
    imageBox.setOpaque (true);

    const bool controls = showControlsButton.getToggleState();
    showControlsButton.setBounds (4, 4, 25, 25);
    impulseButton.setBounds (showControlsButton.getRight() + 4, 4, 25, 25);
    // At 920 x 460 the column is 115 wide and runs from 33 to 456, leaving a margin of 4 below.
    // The meter then starts at x = 123 and y = 306 and is 149 high.
    paramPanel.setBounds (4, showControlsButton.getBottom() + 4, w / 8, h - 37);
    paramPanel.setVisible (controls);
    outputMeter.setVisible (controls);

    const bool browsing = showBrowserButton.getToggleState();
    showBrowserButton.setBounds (w - 24, 4, 20, 20);
    showBrowserButton.setAlwaysOnTop (true);
    browser->setBounds ((int) (0.7f * (float) w), showBrowserButton.getBottom() + 4, (int) (0.3f * (float) w), h - 32);
    loadButton.setBounds (browser->getX(), browser->getY() - 24, 20, 20);
    loadButton.setAlwaysOnTop (true);
    browser->setVisible (browsing);
    loadButton.setVisible (browsing);

    const bool developer = showsDeveloperViews();
    imageButton.setBounds (w / 2 - 140, h - 34, 30, 30);
    imageButton.setVisible (developer);
    if (compressorView != nullptr)
    {
        compressorView->setBounds (100, h - 100, 100, 100);
        compressorView->setVisible (developer);
    }
    if (equaliserView != nullptr)
    {
        equaliserView->setBounds (300, 50, 300, 300);
        equaliserView->setVisible (developer);
    }

    feedbackAlert.setBounds (0, 0, w, h);
    outputMeter.setBounds (paramPanel.getRight() + 4, 2 * h / 3, 25, h / 3 - 4);
}

void MirebellUI::visibilityChanged()
{
    // The flags are looked at only while someone can see the answer.
    if (isShownInWindow (*this))
    {
        // Visibility and hierarchy changes both arrive here and may repeat. The test keeps a
        // running timer from being restarted, and the direct poll() spares the first look a wait
        // of 333 ms.
        if (!isTimerRunning())
        {
            poll();
            startTimer (pollIntervalMs);
        }
    }
    else
    {
        stopTimer();
    }
}

void MirebellUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.setColour (findColour (StyleSheet::panelColourId).withAlpha (0.5f));
    g.fillRect (0, 0, 70, getHeight());
    const auto meter = outputMeter.getBounds();
    g.addTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, (float) meter.getX(),
                                                     (float) (meter.getX() + meter.getWidth())));
    g.setColour (findColour (StyleSheet::foregroundColourId));
    g.drawText ("Gain", meter.getX(), meter.getY(), 200, 20, juce::Justification::centred, false);
    g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::pi));
}

// The picture box fills the panel, so these notices are drawn after the children to stay readable.
void MirebellUI::paintOverChildren (juce::Graphics& g)
{
    // Both flags are read by the timer (the impulse's file is looked for on disk there, never
    // while painting).
    if (impulseMissing)
        drawBanner (g, *this, { (float) getWidth() / 2.0f - 200.0f, (float) getHeight() / 2.0f - 20.0f, 400.0f, 40.0f },
                    "-= Not Loaded =-");
    if (feedbackShown)
    {
        g.setColour (orange);
        g.setFont (15.0f);
        g.drawText ("Volume lowered", outputMeter.getRight() + 4, outputMeter.getBottom() - 20, 100, 20,
                    juce::Justification::centredLeft, false);
    }
}

void MirebellUI::poll()
{
    feedbackAlert.poll();

    // An empty file means that no impulse file is set, which does not count as missing. The result
    // is compared with the last one, so the picture is cleared and a repaint requested when the
    // state changes and not on every tick.
    const auto file = processor->convolver.getImpulseFile();
    const bool missing = file != juce::File() && !file.existsAsFile();
    if (missing != impulseMissing)
    {
        impulseMissing = missing;
        if (missing)
            setPicture ({});
        repaint();
    }

    const bool feedback = processor->feedbackDetected.load();
    if (feedback != feedbackShown)
    {
        feedbackShown = feedback;
        if (feedback)
        {
            glow.setGlowProperties (3.0f, orange);
            outputMeter.setComponentEffect (&glow);
            // The meter is shown even when the controls are toggled off, so the user can see which
            // volume was lowered. Once the flag clears, its visibility goes back to what the
            // toggle says.
            outputMeter.setVisible (true);
        }
        else
        {
            outputMeter.setComponentEffect (nullptr);
            outputMeter.setVisible (showControlsButton.getToggleState());
        }
        repaint();
    }
}

void MirebellUI::buttonClicked (juce::Button* b)
{
    if (b == &loadButton)
        openImpulseChooser();
    else if (b == &imageButton)
        openImageChooser();
    else if (b == &showControlsButton || b == &showBrowserButton)
        resized();
    else if (b == &impulseButton)
        showImpulsePanel();
}

void MirebellUI::showImpulsePanel()
{
    // The safe pointer turns null when the window is deleted, so a click either raises the open
    // window or builds a new one. Two windows on the same convolver are thus avoided.
    if (impulseWindow != nullptr)
    {
        impulseWindow->toFront (true);
        return;
    }
    auto* panel = processor->convolver.createInternalUI();
    if (panel == nullptr)
        return;
    auto* window = new SettingsWindow ("Impulse", panel, 1.25f, processor);
    impulseWindow = window;
    new Screen (window);
}

// Change messages are delivered later on the message thread, and several may be merged into one.
// The handlers therefore look at the current state and do not count messages.
void MirebellUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == processor)
        refreshImage();
    else if (source == &storeClient)
        takeInfoReply();
}

// ---- Files --------------------------------------------------------------------------------------

bool MirebellUI::isImpulseFile (const juce::File& file)
{
    return extensionContains (file, { "wav", "aif", "mp3", "aiff" });
}

bool MirebellUI::isImageFile (const juce::File& file)
{
    return extensionContains (file, { "png", "jpg", "jpeg" });
}

void MirebellUI::openImpulseChooser()
{
    // The chooser is a member because it has to live until the asynchronous dialog ends. The panel
    // may be deleted before that, so the callback goes through a safe pointer. A cancelled dialog
    // yields an empty file, which impulseChosen() turns away.
    fileChooser =
        std::make_unique<juce::FileChooser> ("Load Impulse Response", juce::File(), "*.wav;*.aif;*.aiff;*.mp3", true);
    juce::Component::SafePointer<MirebellUI> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                  juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->impulseChosen (chooser.getResult());
                              });
}

void MirebellUI::openImageChooser()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load Image", juce::File(), "*.png;*.jpeg;*.jpg", true);
    juce::Component::SafePointer<MirebellUI> safeThis (this);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [safeThis] (const juce::FileChooser& chooser)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->imageChosen (chooser.getResult());
                              });
}

void MirebellUI::impulseChosen (const juce::File& file)
{
    if (file == juce::File() || !isImpulseFile (file))
        return;

    // A file that cannot be loaded changes nothing: the impulse that plays keeps its name, and no
    // preset is saved or shared under the new one.
    if (const auto loaded = processor->setImpulse (file); loaded.failed())
    {
        ToastMessage::show (loaded.getErrorMessage());
        return;
    }
    // The picture on show belongs to the previous impulse.
    setPicture ({});
    processor->notifyPresetChanged();

    const auto name = file.getFileNameWithoutExtension();
    {
        // The metadata tree is changed under the processor's tree lock. The inner block releases
        // it before the preset is saved and uploaded below.
        const juce::ScopedLock sl (processor->treeLock);
        auto& meta = processor->metaTree;
        meta.setProperty ("product_name", processor->getName(), nullptr);
        meta.setProperty ("product_version", processor->getVersion(), nullptr);
        meta.setProperty ("name", name, nullptr);
        meta.setProperty ("preset_name", name, nullptr);
        // The old id belongs to the previous preset. While it is absent, imageChosen() shows a new
        // picture without uploading it.
        meta.removeProperty ("id", nullptr);
    }

    // The order of the tests matters: without developer rights nothing is saved from here, and the
    // upload needs both a successful save and a preset file found under the new name.
    if (shared->hasDeveloperRights() && processor->savePresetFile())
    {
        const auto presetFile = findPresetFileByName (processor, name);
        if (presetFile.existsAsFile())
            processor->apiAdaptor->uploadPreset (processor->getPresetMeta(), presetFile, false);
    }
}

void MirebellUI::imageChosen (const juce::File& file)
{
    if (file == juce::File() || !isImageFile (file))
        return;

    // The picture shows whether or not it can be uploaded. The upload needs both an id in the
    // preset's metadata and an asset id other than -1.
    setPicture (file.getFullPathName());
    const bool hasStoreId = processor->getPresetMeta().hasProperty ("id");
    const int assetId = processor->getAssetId();
    // Queued: the upload must not hold the message thread while the service takes the picture.
    if (hasStoreId && assetId != -1)
        storeClient.setAudioThumbnail (assetId, file, false);
}

// ---- The picture --------------------------------------------------------------------------------

juce::File MirebellUI::localPictureBase (const juce::String& presetName)
{
    // A preset name comes from a file or a reply: it must not lead out of the picture folder.
    auto name = presetName.removeCharacters (" /\\:");
    // With separators already gone, "../My Hall" has become "..MyHall" and ends as "MyHall". A
    // name of three dots shrinks to ".", which would mean the folder itself and is refused below.
    while (name.contains (".."))
        name = name.replace ("..", "");
    if (name.isEmpty() || name == ".")
        return {};
    const auto folder = userMediaFolder().getChildFile ("30").getChildFile (ConvolutionProcessor::impulsePackName);
    const auto base = folder.getChildFile (name);
    // A last check on the resolved path, whatever the name was made of.
    return base.isAChildOf (folder) ? base : juce::File();
}

// Picture changes go through here so that pictureSource and the box agree.
void MirebellUI::setPicture (const juce::String& source)
{
    pictureSource = source;
    imageBox.setImageSource (source);
}

void MirebellUI::showLocalPicture()
{
    const auto base = localPictureBase (processor->getPresetMeta()["preset_name"].toString());
    // The first existing file wins, so a .png is preferred to a .jpeg of the same name. The
    // upper-case entry matters on file systems that tell letter case apart. With no match, the box
    // is emptied.
    if (base != juce::File())
        for (const auto* extension : { ".png", ".jpeg", ".jpg", ".JPG" })
        {
            const auto file = base.withFileExtension (extension);
            if (file.existsAsFile())
            {
                setPicture (file.getFullPathName());
                return;
            }
        }
    setPicture ({});
}

void MirebellUI::refreshImage()
{
    const int id = processor->getAssetId();
    if (id == -1)
    {
        // Dropping the awaited id makes takeInfoReply() ignore an answer that is still on its way.
        awaitedAssetId = 0;
        setPicture ({});
        return;
    }
    // The store's answer for this clip stands until another clip is loaded.
    if (id == answeredAssetId)
    {
        if (storePicture.isNotEmpty())
            setPicture (storePicture);
        else
            showLocalPicture();
        return;
    }
    // The local picture shows at once; the store's record, when it names a picture, replaces it.
    showLocalPicture();
    // Every change message of the processor lands here: one question per clip is enough, and a
    // second answer could replace the first before it was read.
    if (awaitedAssetId == id)
        return;
    // Set before the request goes out. If the clip changes while an answer is pending, the new id
    // replaces the old one here, and the late answer no longer matches.
    awaitedAssetId = id;
    storeClient.getAudioInfo (id, false, false);
}

void MirebellUI::takeInfoReply()
{
    if (awaitedAssetId <= 0)
        return;
    const auto reply = storeClient.findReply (API_Adaptor::makeRequestUrl (infoRequestPath));
    // The asset id is read from the URL of the request that was answered. While 42 is awaited, a
    // reply for 17 is left alone and the wait goes on.
    if (reply.id == 0 || requestField (reply.url, "id") != juce::String (awaitedAssetId))
        return;
    // Removed once matched, so a later message does not find the same reply again. The awaited id
    // is copied to answeredAssetId before it is cleared, and storePicture is emptied so that each
    // early return below leaves "no store picture" on record.
    storeClient.removeReply (reply);
    answeredAssetId = awaitedAssetId;
    awaitedAssetId = 0;
    storePicture = {};

    // The fields may sit in a "clip" child or directly in the response.
    const auto clip = reply.response.getChildWithName ("clip");
    const auto record = clip.isValid() ? clip : reply.response;
    const auto linkText = record["thumb_link"].toString();
    if (linkText.isEmpty())
    {
        showLocalPicture();
        return;
    }

    const auto link = API_Adaptor::linkFromReply (linkText);
    const auto localPath = urlToLocalFile (link);
    if (localPath.isEmpty())
    {
        // A link that would leave the downloads folder names nothing we show.
        showLocalPicture();
        return;
    }
    const juce::File local (localPath);
    if (local.existsAsFile())
    {
        // Remembered so that refreshImage() can show it again for this clip without another
        // request. A file already on disk is preferred to the link, and its name is noted in the
        // metadata under the tree lock.
        storePicture = local.getFullPathName();
        setPicture (storePicture);
        const juce::ScopedLock sl (processor->treeLock);
        processor->metaTree.setProperty ("thumb_fileName", local.getFileName(), nullptr);
    }
    else
    {
        // Not on disk yet, so the picture box gets the link itself, with its query parameters
        // kept.
        storePicture = link.toString (true);
        setPicture (storePicture);
    }
}
