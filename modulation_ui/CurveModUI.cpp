/*
 * Places a curve editor over three controls and repaints it from a timer. The editor and the
 * controls get pointers into the modulator, which the base class holds; its pointer is destroyed
 * after this class's members, so the curve is still there when the editor unregisters from it. A
 * modulator of another type gives them null pointers instead.
 */
#include "modulation_ui/CurveModUI.h"

#include "modulation/CurveMod.h"

CurveModUI::CurveModUI (AutoMod::Ptr curveModulator)
    : AutoModUI (std::move (curveModulator))
{
    auto* mod = dynamic_cast<CurveMod*> (modulator.get());
    editor = std::make_unique<CurveEditor> (mod != nullptr ? &mod->curve : nullptr);
    addAndMakeVisible (*editor);
    const std::array<MidiParam*, 3> params = { mod != nullptr ? mod->rateParam : nullptr,
                                               mod != nullptr ? mod->depthParam : nullptr,
                                               mod != nullptr ? mod->loopModeParam : nullptr };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<QM_Slider> (params[i]);
        addAndMakeVisible (*controls[i]);
    }
    startTimerHz (30);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int t = (int) (0.7f * (float) h);
    editor->setBounds (5, 5, juce::jmax (0, w - 10), juce::jmax (0, t - 10));
    const int rowWidth = juce::jmax (0, w - 10);
    const int rowHeight = juce::jmax (0, h - t - 10);
    // Rounding is left to the last control: a row of 100 px splits into 33, 33 and 34.
    const int first = juce::jmin (rowWidth, rowWidth / 3);
    const int second = juce::jmin (rowWidth - first, rowWidth / 3);
    controls[0]->setBounds (5, t + 5, first, rowHeight);
    controls[1]->setBounds (5 + first, t + 5, second, rowHeight);
    controls[2]->setBounds (5 + first + second, t + 5, rowWidth - first - second, rowHeight);
}
