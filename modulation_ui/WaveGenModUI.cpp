/*
 * Lays out the LFO editor: a waveform display on top and six parameter sliders below. The display
 * gets the modulator's generator and, for its handles, the frequency and amplitude parameters that
 * the first two sliders also use.
 */
#include "modulation_ui/WaveGenModUI.h"

#include "modulation/WaveGenMod.h"

WaveGenModUI::WaveGenModUI (AutoMod::Ptr lfo)
    : AutoModUI (std::move (lfo))
{
    // Null for a modulator of another kind; the sliders and the display are then made with null
    // pointers.
    auto* mod = dynamic_cast<WaveGenMod*> (modulator.get());
    // The order is shared with the tips and with resized(), which puts the first four in columns
    // and stacks the last two.
    const std::array<MidiParam*, 6> params = {
        mod != nullptr ? mod->freqParam : nullptr, mod != nullptr ? mod->ampParam : nullptr,
        mod != nullptr ? mod->skewParam : nullptr, mod != nullptr ? mod->phaseParam : nullptr,
        mod != nullptr ? mod->syncParam : nullptr, mod != nullptr ? mod->rangeParam : nullptr,
    };
    const char* const tips[6] = {
        "Frequency: Adjust the speed of the LFO.",    "Amplitude: Adjust the depth of the modulation.",
        "Skew: Adjust the symmetry of the waveform.", "Phase: Adjust the starting point of the waveform.",
        "Sync: Lock the LFO to host tempo.",          "Range: Adjust the vertical range of the modulation."
    };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<QM_Slider> (params[i]);
        controls[i]->setNameAndRelabel ({});
        controls[i]->setTooltip (tips[i]);
        addAndMakeVisible (*controls[i]);
    }

    display = std::make_unique<WaveGeneratorGraph> (mod != nullptr ? mod->generator : nullptr);
    if (mod != nullptr)
        display->setHandleParameters (mod->freqParam, mod->ampParam);
    addAndMakeVisible (*display);
}

void WaveGenModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void WaveGenModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    display->setBounds (0, 0, w, (int) (0.6f * (float) h));
    // Four full columns and a half one. At w = 225, b is 50 and the half column starts at 202, 23
    // px wide. Below 45 px the sliders keep their old bounds.
    const float b = (float) w / 4.5f;
    if (b < 10.0f)
        return;
    const int c = display->getBottom() + 4;
    const int r = h - c;
    for (int i = 0; i < 4; ++i)
        controls[(size_t) i]->setBounds ((int) ((float) i * b), c, (int) b, r);
    const int x = (int) (4.0f * b + 2.0f);
    const int narrow = (int) (b / 2.0f - 2.0f);
    controls[4]->setBounds (x, c, narrow, (h - c) / 2);
    controls[5]->setBounds (x, c + (h - c) / 2, narrow, (h - c) / 2);
}
