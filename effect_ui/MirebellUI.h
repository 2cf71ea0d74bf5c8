#pragma once

#include "content/API_Adaptor.h"
#include "widgets/AudioLevelIndicator.h"
#include "widgets/ColorShiftingComponent.h"
#include "widgets/ImageBox.h"
#include "widgets/QM_Slider.h"

#include <memory>

class InternalPlugin;
class MirebellProcessor;
class MySharedData;

// The panel of the impulse-response reverb: a picture of the space whose impulse is loaded fills
// the panel, and the controls float over it. "Show Controls" shows a slider column with the output
// meter on the left; "Show Browser" shows the preset browser on the right with the "load" button
// above it, through which the user convolves with a file of their own. "IR", beside "Show Controls",
// shows the panel of the impulse's convolution processor in an overlay. Developers also get an image
// button and views of the effect's compressor and equaliser while the header's "Show Debug" is on.
// 920 x 460 at construction.
//
// The picture comes from the clip's store record ("thumb_link") or from a picture file named after
// the preset in the media folder. The store is asked without waiting: the local picture shows at
// once and the store's answer replaces it when it names one. Names and links from a reply are used
// only inside the content folders.
//
// Threads: message thread. The processor outlives the panel.
class MirebellUI : public ColorShiftingComponent,
                   public juce::Button::Listener,
                   public juce::ChangeListener,
                   private juce::Timer
{
public:
    static constexpr int naturalWidth = 920;
    static constexpr int naturalHeight = 460;
    static constexpr int pollIntervalMs = 333;

    // One slider per processor parameter: the first three as wide bars, then a column of knobs; the
    // last ("Out") is left to the output meter's fader.
    class ParamPanel : public ColorShiftingComponent
    {
    public:
        explicit ParamPanel (MirebellProcessor* processor);
        ~ParamPanel() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        QM_Slider* getSlider (int index) const { return sliders[index]; }
        int getNumSliders() const { return sliders.size(); }

    private:
        juce::OwnedArray<QM_Slider> sliders;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamPanel)
    };

    // Covers the panel while the processor's feedback flag is set; a click clears the flag.
    class FeedbackAlert : public juce::Component
    {
    public:
        explicit FeedbackAlert (MirebellProcessor* processor);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        // Shows the alert when the flag has been set since the last look.
        void poll();

    private:
        MirebellProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackAlert)
    };

    explicit MirebellUI (MirebellProcessor* processor);
    ~MirebellUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override { visibilityChanged(); }

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Looks the picture of the loaded space up: the local picture at once, and the store's record
    // of the preset's clip when it has one (answered in changeListenerCallback).
    void refreshImage();

    // The choosers' result handlers. A cancelled chooser (empty file) and files of other kinds
    // change nothing; an impulse file that cannot be loaded changes nothing either and says why.
    void impulseChosen (const juce::File& file);
    void imageChosen (const juce::File& file);

    // Whether the name's extension makes it an impulse or a picture (letter case ignored).
    static bool isImpulseFile (const juce::File& file);
    static bool isImageFile (const juce::File& file);
    // The local picture of a preset, without extension: media folder / "30" / "Mirebell" / the
    // name without blanks, separators or "..". Empty for a name with nothing left.
    static juce::File localPictureBase (const juce::String& presetName);

    // Looks at the processor's flags: the feedback alert, and whether the impulse's file has gone.
    // Called by the panel's timer while it shows.
    void poll();

    ImageBox imageBox;
    juce::DrawableButton loadButton{ "load", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton imageButton{ "art", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton showControlsButton{ "controls", juce::DrawableButton::ImageOnButtonBackground };
    juce::DrawableButton showBrowserButton{ "controls", juce::DrawableButton::ImageOnButtonBackground };
    juce::TextButton impulseButton{ "IR" };
    AudioLevelIndicator outputMeter;
    API_Adaptor storeClient;

    juce::Component& getBrowser() { return *browser; }
    ParamPanel& getParamPanel() { return paramPanel; }
    FeedbackAlert& getFeedbackAlert() { return feedbackAlert; }
    juce::Component* getCompressorView() const { return compressorView.get(); }
    juce::Component* getEqualiserView() const { return equaliserView.get(); }
    juce::FileChooser* getFileChooser() const { return fileChooser.get(); }
    // The overlay's window that shows the impulse's panel, while it is open.
    juce::Component* getImpulseWindow() const { return impulseWindow.getComponent(); }
    // What the picture box was last given: a path, a link or empty text.
    const juce::String& getPictureSource() const noexcept { return pictureSource; }
    bool isShowingNotLoaded() const noexcept { return impulseMissing; }
    // Whether the store's record of the clip has been asked for and not yet answered.
    bool isAwaitingStoreRecord() const noexcept { return awaitedAssetId != 0; }

private:
    void timerCallback() override { poll(); }
    void setPicture (const juce::String& source);
    void showLocalPicture();
    void takeInfoReply();
    void openImpulseChooser();
    void openImageChooser();
    void showImpulsePanel();
    bool showsDeveloperViews() const;

    MirebellProcessor* processor;
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<juce::Component> browser;
    std::unique_ptr<juce::Component> compressorView, equaliserView;
    FeedbackAlert feedbackAlert;
    ParamPanel paramPanel;
    juce::GlowEffect glow;
    std::unique_ptr<juce::FileChooser> fileChooser;
    // Its panel is bound to the convolution processor, which goes with this panel's processor: the
    // window closes with this panel.
    juce::Component::SafePointer<juce::Component> impulseWindow;

    juce::String pictureSource;
    // The asset whose store record is awaited; 0 when none.
    int awaitedAssetId = 0;
    // The clip the store last answered for, and the picture its answer named (empty for none).
    int answeredAssetId = 0;
    juce::String storePicture;
    bool impulseMissing = false;
    bool feedbackShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MirebellUI)
};
