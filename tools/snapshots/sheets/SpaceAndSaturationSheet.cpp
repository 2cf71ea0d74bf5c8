// The impulse-response reverb's panel with its controls shown over a picture of the space, and the
// overdrive and Scorcha panels, with live signal: a few seconds of a plucked chord with a kick run
// through each effect before the picture, so the meters, the scope, the spectrum and the transfer
// curve's trail show real material. The overdrive is switched on and driven; Scorcha's equaliser
// carries a drawn curve with both its stages on.

#include "LiveSignalSheet.h"
#include "SnapshotSheet.h"

#include "effect_ui/MirebellUI.h"
#include "effect_ui/OverdriveUI.h"
#include "effect_ui/ScorchaProcessorUI.h"
#include "effects/MirebellProcessor.h"
#include "effects/OverdriveProcessor.h"
#include "effects/ScorchaProcessor.h"

#include <cmath>

namespace
{
using Caption = SnapshotCaption;

// A vaulted underpass in the dark: a lit far end, a floor and the curve of the vault, so the panel
// shows the kind of picture the store gives a space.
juce::Image makeSpacePicture (int w, int h)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a3f48), (float) w * 0.5f, (float) h * 0.45f,
                                             juce::Colour (0xff0b0d10), 0.0f, 0.0f, true));
    g.fillAll();
    for (int arch = 0; arch < 7; ++arch)
    {
        const float s = std::pow (0.72f, (float) arch);
        const float aw = (float) w * 0.9f * s, ah = (float) h * 1.3f * s;
        juce::Path vault;
        vault.addCentredArc ((float) w * 0.5f, (float) h * 0.62f, aw * 0.5f, ah * 0.5f, 0.0f,
                             -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        g.setColour (juce::Colour (0xffc9b48a).withAlpha (0.12f + 0.08f * (float) arch));
        g.strokePath (vault, juce::PathStrokeType (6.0f * s + 1.0f));
    }
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff3d9a4), (float) w * 0.5f, (float) h * 0.55f,
                                             juce::Colours::transparentBlack, (float) w * 0.5f + 60.0f,
                                             (float) h * 0.55f, true));
    g.fillEllipse ((float) w * 0.5f - 60.0f, (float) h * 0.55f - 45.0f, 120.0f, 90.0f);
    juce::Path floor;
    floor.startNewSubPath (0.0f, (float) h);
    floor.lineTo ((float) w * 0.46f, (float) h * 0.64f);
    floor.lineTo ((float) w * 0.54f, (float) h * 0.64f);
    floor.lineTo ((float) w, (float) h);
    floor.closeSubPath();
    g.setColour (juce::Colour (0xff1d1a16).withAlpha (0.85f));
    g.fillPath (floor);
    return image;
}

class SpaceAndSaturationSheet : public LiveSignalSheet
{
public:
    SpaceAndSaturationSheet()
    {
        useSheetRate();

        // A short decaying noise burst as the space's impulse.
        impulseFile = juce::File::createTempFile (".wav");
        writeImpulse (impulseFile);
        mirebell.setImpulse (impulseFile);
        pictureFile = juce::File::createTempFile (".png");
        {
            juce::FileOutputStream out (pictureFile);
            juce::PNGImageFormat png;
            png.writeImageToStream (makeSpacePicture (920, 460), out);
        }

        overdrive.getParam (OverdriveProcessor::enabledIndex)->setNormalisedValue (1.0f, false, 0.0);
        overdrive.getParam (OverdriveProcessor::driveIndex)->setNormalisedValue (0.55f, false, 0.0);
        overdrive.getParam (OverdriveProcessor::fattenIndex)->setNormalisedValue (0.4f, false, 0.0);
        overdrive.getParam (OverdriveProcessor::distBIndex)->setNormalisedValue (0.5f, false, 0.0);
        overdrive.getParam (OverdriveProcessor::distDIndex)->setNormalisedValue (0.3f, false, 0.0);
        overdrive.getParam (OverdriveProcessor::thresholdIndex)->setNormalisedValue (0.6f, false, 0.0);
        scorcha.getParam (ScorchaProcessor::limitIndex)->setNormalisedValue (1.0f, false, 0.0);
        scorcha.getParam (ScorchaProcessor::filterIndex)->setNormalisedValue (1.0f, false, 0.0);
        // A tilt with a presence bump.
        for (int band = 0; band < ScorchaProcessor::numBands; ++band)
        {
            const float t = (float) band / (float) (ScorchaProcessor::numBands - 1);
            const float bump = std::exp (-std::pow ((t - 0.7f) * 6.0f, 2.0f));
            scorcha.getParam (ScorchaProcessor::firstBandIndex + band)
                ->setNormalisedValue (0.45f + 0.25f * t + 0.2f * bump, false, 0.0);
        }
        for (auto* p : processors())
            p->prepareToPlay (sampleRate, blockSize);

        mirebellPanel = std::make_unique<MirebellUI> (&mirebell);
        // The sheet's space has no store clip: the processor's later change messages would have
        // the panel look its picture up again and clear the one shown here.
        mirebell.removeChangeListener (mirebellPanel.get());
        mirebellPanel->imageBox.setImageSource (pictureFile.getFullPathName());
        mirebellPanel->showControlsButton.setToggleState (true, juce::dontSendNotification);
        mirebellPanel->resized();
        overdrivePanel = std::make_unique<OverdriveUI> (&overdrive);
        scorchaPanel = std::make_unique<ScorchaProcessorUI> (&scorcha);

        for (auto* c :
             std::initializer_list<juce::Component*>{ &mirebellCaption, &overdriveCaption, &scorchaCaption,
                                                      mirebellPanel.get(), overdrivePanel.get(), scorchaPanel.get() })
            addAndMakeVisible (c);

        showOnDesktop();
    }

    ~SpaceAndSaturationSheet() override
    {
        removeAllChildren();
        mirebellPanel.reset();
        impulseFile.deleteFile();
        pictureFile.deleteFile();
    }

    void resized() override
    {
        place (mirebellCaption, *mirebellPanel, 16, 8);
        place (scorchaCaption, *scorchaPanel, mirebellPanel->getRight() + 24, 8);
        place (overdriveCaption, *overdrivePanel, mirebellPanel->getRight() + 24, scorchaPanel->getBottom() + 16);
        // Three seconds, painted as on screen so that the trails build up.
        if (playSignalOnce (3.0, 5))
            markFramesDue (*this);
    }

private:
    static void writeImpulse (const juce::File& file)
    {
        juce::Random random (3);
        const int n = 22050;
        juce::AudioBuffer<float> impulse (1, n);
        for (int i = 0; i < n; ++i)
            impulse.setSample (0, i, (random.nextFloat() * 2.0f - 1.0f) * std::exp (-6.0f * (float) i / (float) n));
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 44100.0, 1, 24, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        writer->writeFromAudioSampleBuffer (impulse, 0, n);
    }

    std::vector<InternalPlugin*> processors() override { return { &mirebell, &overdrive, &scorcha }; }

    // A kick on every beat under a plucked chord.
    std::pair<double, double> signalAt (double t, juce::Random& random) override
    {
        const double tau = juce::MathConstants<double>::twoPi;
        const double beat = std::fmod (t * 2.0, 1.0);
        const double kick = kickAt (t, 0.7, 50.0, 70.0);
        double chord = 0.0;
        for (double hz : { 196.0, 246.9, 293.7, 392.0 })
            chord += std::sin (tau * hz * t) * std::exp (-3.0 * beat);
        const double v = kick + 0.12 * chord + 0.01 * (random.nextDouble() - 0.5);
        return { v, 0.9 * v };
    }

    // The displays take a new frame at every paint.
    void paintFrame (juce::Image& frame) override
    {
        markFramesDue (*this);
        LiveSignalSheet::paintFrame (frame);
    }

    MirebellProcessor mirebell;
    OverdriveProcessor overdrive;
    ScorchaProcessor scorcha;
    juce::File impulseFile, pictureFile;
    std::unique_ptr<MirebellUI> mirebellPanel;
    std::unique_ptr<OverdriveUI> overdrivePanel;
    std::unique_ptr<ScorchaProcessorUI> scorchaPanel;
    Caption mirebellCaption{ "Mirebell: controls shown" }, overdriveCaption{ "Overdrive 5" },
        scorchaCaption{ "Scorcha" };
};

const SnapshotSheet::Registration registration ("space-and-saturation", 1660, 590,
                                                [] { return std::make_unique<SpaceAndSaturationSheet>(); });
} // namespace
