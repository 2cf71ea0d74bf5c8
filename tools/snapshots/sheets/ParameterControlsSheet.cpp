// The parameter-bound controls as an effect panel shows them: knobs at real values (one modulated,
// one with a narrowed range, one learning MIDI, one recording), bars, faders, switches and buttons.

#include "SnapshotSheet.h"

#include "widgets/QM_Button.h"
#include "widgets/QM_Slider.h"
#include "widgets/StyleSheet.h"

#include <memory>
#include <vector>

namespace
{
// Builds a panel of sliders and buttons, each bound to a parameter of its own, and puts those
// parameters into the states to be shown. The constructor makes a parameter with addParam, adjusts
// it, then wraps it in a slider through addSlider or in a button in its own loop. The constructor
// and resized later reach the controls by index, so the order in which they are added decides what
// appears where. On destruction the controls go before the parameters and the style sheet they
// depend on.
class ParameterControls : public juce::Component
{
public:
    ParameterControls()
        : sheet (std::make_unique<StyleSheet>())
    {
        sheet->setSeedColour (juce::Colour (0xff2d4a6b));
        setLookAndFeel (sheet.get());

        auto& cutoff = addParam ("Cutoff", 20.0f, 20000.0f, 1200.0f, "Hz");
        cutoff.setSkewForCentre (1000.0f);
        // Sets the value again because the skew changes how plain and normalised values map onto
        // each other. Unskewed, 1200 lies at about 0.06 of the range 20 to 20000; with 1000 in the
        // centre, skewed as juce::NormalisableRange does it, it lies at about 0.52.
        cutoff.setPlainValue (1200.0f);
        auto& resonance = addParam ("Reso", 0.0f, 100.0f, 35.0f, "%");
        auto& drive = addParam ("Drive", -24.0f, 24.0f, 6.5f, "dB");
        drive.getValueObject()->colour = juce::Colour (0xffe07a2f);
        auto& rate = addParam ("Rate", 0.0f, 4.0f, 0.375f, "");
        rate.prefix = "1/";
        auto& ratio = addParam ("Ratio", 0.0f, 1.0f, 0.75f, "");
        ratio.prefix = ":1";
        auto& mix = addParam ("Mix", 0.0f, 100.0f, 70.0f, "%");

        // A modulated knob frozen mid-swing: the last block's offset and a modulator colour.
        auto& depth = addParam ("Depth", 0.0f, 1.0f, 0.4f, "");
        depth.getValueObject()->setModScalar (0, 0.5f);
        // The offset is added before keepLastBlockModulation is called, since that call can only
        // keep what has been added by then. Width and Gain B follow the same three steps.
        depth.getValueObject()->addBlockModulationOffset (0.25f);
        depth.getValueObject()->keepLastBlockModulation (0);
        depth.setColour (juce::Colour (0xff6fe0a0));

        // A narrowed current range, a parameter learning MIDI, one being recorded.
        auto& feedback = addParam ("Feedback", 0.0f, 100.0f, 50.0f, "%");
        feedback.setCurrentRange (25.0f, 75.0f);
        auto& pitch = addParam ("Pitch", 0.0f, 127.0f, 60.0f, "semis");
        pitch.startMidiLearn();
        auto& pan = addParam ("Pan", -100.0f, 100.0f, -30.0f, "%");
        pan.getValueObject()->recording = true;

        // The order of this list gives the knobs slider indices 0 to 9, which resized lays out in
        // rows of five. Drive, the third, must stay at index 2 for the value label set at the end
        // of the constructor.
        for (auto* p : { &cutoff, &resonance, &drive, &rate, &ratio, &mix, &depth, &feedback, &pitch, &pan })
            addSlider (*p, 7);

        // Bars, a vertical bar and faders.
        auto& volume = addParam ("Volume", -80.0f, 6.0f, -6.0f, "dB");
        auto& width = addParam ("Width", 0.0f, 200.0f, 120.0f, "%");
        width.getValueObject()->setModScalar (0, 0.3f);
        width.getValueObject()->addBlockModulationOffset (-0.2f);
        width.getValueObject()->keepLastBlockModulation (0);
        width.setColour (juce::Colour (0xffc080ff));
        auto& send = addParam ("Send", 0.0f, 1.0f, 0.62f, "");
        // These become sliders 10 to 12. They share style 7 with the knobs and switches, so what
        // sets them apart here is the bounds that resized gives them: wide for Volume and Width,
        // tall for Send.
        addSlider (volume, 7);
        addSlider (width, 7);
        addSlider (send, 7);
        auto& gainA = addParam ("Gain A", -60.0f, 12.0f, 0.0f, "dB");
        auto& gainB = addParam ("Gain B", -60.0f, 12.0f, -18.0f, "dB");
        gainB.getValueObject()->setModScalar (0, 0.3f);
        gainB.getValueObject()->addBlockModulationOffset (0.2f);
        gainB.getValueObject()->keepLastBlockModulation (0);
        gainB.setColour (juce::Colour (0xff6fe0a0));
        auto& cross = addParam ("X-Fade", 0.0f, 1.0f, 0.3f, "");
        // Sliders 13 to 15, the ones with style 1: two tall faders and the wide crossfader.
        addSlider (gainA, 1);
        addSlider (gainB, 1);
        addSlider (cross, 1);

        // A switch with icons and one without.
        auto& power = addParam ("Power", 0.0f, 1.0f, 1.0f, "");
        power.setTriggerMode (0);
        power.getValueObject()->setIcon (sheet->icons[StyleSheet::powerIcon].getPath());
        power.getValueObject()->setIconOn (sheet->icons[StyleSheet::powerOnIcon].getPath());
        power.getValueObject()->iconOnStroke = juce::Colour (0xffffd700);
        power.getValueObject()->iconStroke = juce::Colour (0xff808080);
        // Turns the switch on once its trigger mode and icons are in place. As the range is 0 to
        // 1, normalised 1 is also plain 1, the value addParam was given.
        power.setNormalisedValue (1.0f, false, 0.0);
        auto& sync = addParam ("Sync", 0.0f, 1.0f, 0.0f, "");
        sync.setTriggerMode (0);
        addSlider (power, 7);
        addSlider (sync, 7);

        // Buttons: toggles on and off, a momentary one, an icon button, one learning MIDI.
        auto& mute = addParam ("Mute", 0.0f, 1.0f, 1.0f, "");
        mute.getValueObject()->colour = juce::Colour (0xffe05050);
        auto& solo = addParam ("Solo", 0.0f, 1.0f, 0.0f, "");
        solo.getValueObject()->colour = juce::Colour (0xffe0c040);
        auto& cue = addParam ("Cue", 0.0f, 1.0f, 0.0f, "");
        auto& loop = addParam ("Loop", 0.0f, 1.0f, 1.0f, "");
        loop.getValueObject()->setIcon (sheet->icons[StyleSheet::cycleIcon].getPath());
        loop.getValueObject()->setIconOn (sheet->icons[StyleSheet::cycleActiveIcon].getPath());
        loop.getValueObject()->iconStroke = juce::Colour (0xffb0b0b0);
        loop.getValueObject()->iconOnStroke = juce::Colour (0xff60d0ff);
        auto& hold = addParam ("Hold", 0.0f, 1.0f, 0.0f, "");
        hold.startMidiLearn();
        // Buttons get indices 0 to 4 in this order, counted apart from the sliders.
        for (auto* p : { &mute, &solo, &cue, &loop, &hold })
        {
            auto button = std::make_unique<QM_Button> (p);
            button->setMomentary (p == &cue);
            // The condition groups as (mute or loop) ? 1 : 0, so Mute and Loop start on while
            // Solo, Cue and Hold start off.
            p->setNormalisedValue (p == &mute || p == &loop ? 1.0f : 0.0f, false, 0.0);
            // Calls the listener directly so that the button takes up the new value now, without
            // depending on a change message that the message loop would have to deliver.
            button->changeListenerCallback (p);
            addAndMakeVisible (*button);
            buttons.push_back (std::move (button));
        }
        // Index 1 is Solo. Zero edge flags mean that none of its sides joins a neighbouring
        // button.
        buttons[1]->setConnectedEdges (0);

        // The drive knob was just turned: its label shows the value.
        sliders[2]->getNameLabel().showValueFor (60000);
    }

    ~ParameterControls() override
    {
        // The controls were built on raw pointers to the parameters, so they go first. Detaching
        // the look and feel last, but still in this body, means that the component no longer
        // refers to the style sheet when that member is destroyed.
        buttons.clear();
        sliders.clear();
        setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::panelColourId));
        g.setColour (findColour (StyleSheet::foregroundColourId).withAlpha (0.6f));
        g.setFont (13.0f);
        g.drawText ("Knobs", 12, 4, 200, 16, juce::Justification::centredLeft);
        g.drawText ("Bars and faders", 12, 178, 200, 16, juce::Justification::centredLeft);
        g.drawText ("Switches and buttons", 12, 400, 200, 16, juce::Justification::centredLeft);
    }

    // Needs the eighteen sliders the constructor adds, as indices 0 to 17 are used without a
    // check. Knob 7, for example, is in column 2 of row 1, at x = 12 + 2 * 76 = 164 and y = 22 +
    // 76 = 98.
    void resized() override
    {
        // Two rows of five 64 x 70 knobs.
        for (int i = 0; i < 10; ++i)
            sliders[(size_t) i]->setBounds (12 + (i % 5) * 76, 22 + (i / 5) * 76, 64, 70);
        sliders[10]->setBounds (12, 198, 220, 26);
        sliders[11]->setBounds (12, 232, 220, 26);
        sliders[12]->setBounds (250, 198, 26, 190);
        sliders[13]->setBounds (300, 198, 36, 190);
        sliders[14]->setBounds (346, 198, 36, 190);
        sliders[15]->setBounds (12, 270, 220, 30);
        sliders[16]->setBounds (12, 420, 44, 44);
        sliders[17]->setBounds (64, 420, 44, 44);
        // Buttons are 48 wide with a step of 54, which leaves a gap of 6. The fifth starts at 120
        // + 4 * 54 = 336 and ends at 384.
        for (size_t i = 0; i < buttons.size(); ++i)
            buttons[i]->setBounds (120 + (int) i * 54, 424, 48, 28);
    }

private:
    // The vector holds pointers, so the returned reference stays valid when later calls make the
    // vector grow. The constructor relies on this by keeping many such references at once.
    MidiParam& addParam (const juce::String& name, float start, float end, float value, const juce::String& units)
    {
        auto parameter = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (start, end));
        parameter->setUnits (units);
        parameter->setPlainValue (value);
        parameters.push_back (std::move (parameter));
        return *parameters.back();
    }

    // The slider is given the parameter's address, so the parameter must outlive it; those from
    // addParam do. The new slider's index is the number of sliders added before it.
    void addSlider (MidiParam& parameter, int style)
    {
        auto slider = std::make_unique<QM_Slider> (&parameter);
        slider->style = style;
        addAndMakeVisible (*slider);
        sliders.push_back (std::move (slider));
    }

    // Declared first and so destroyed last, after the controls drawn with it.
    std::unique_ptr<StyleSheet> sheet;
    std::vector<std::unique_ptr<MidiParam>> parameters;
    std::vector<std::unique_ptr<QM_Slider>> sliders;
    std::vector<std::unique_ptr<QM_Button>> buttons;
};

const SnapshotSheet::Registration sheet ("parameter-controls", 420, 480,
                                         [] { return std::make_unique<ParameterControls>(); });
} // namespace
