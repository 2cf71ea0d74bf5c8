#include "effect_ui/GraphicEQUI.h"

#include "context/MySharedData.h"
#include "effect_ui/FFTGraphView.h"
#include "effects/GraphicEQProcessor.h"
#include "widgets/PanelBackground.h"

#include <utility>

float EQSlider::columnTop (float normalised, float h) noexcept
{
    const float v = juce::jlimit (0.0f, 1.0f, normalised);
    return juce::jlimit (0.0f, juce::jmax (0.0f, h - 2.0f), (1.0f - v) * h);
}

void EQSlider::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w < 10.0f || h < 10.0f)
        return;
    hideNameLabel();
    auto* p = getParameter();
    const float v = juce::jlimit (0.0f, 1.0f, p != nullptr ? p->getNormalisedValue() : 0.0f);
    const float top = columnTop (v, h);
    const float along =
        getParentComponent() != nullptr && getParentWidth() > 0 ? (float) getX() / (float) getParentWidth() : 0.0f;
    const auto colour = findColour (10002).withBrightness (0.5f + 0.5f * v).withRotatedHue (0.1f * v + 0.15f * along);
    const juce::Rectangle<float> column (1.0f, top, w - 2.0f, h - top - 1.0f);
    g.setColour (colour.withAlpha (0.15f));
    g.fillRect (column);
    g.setColour (colour.withSaturation (0.5f).withAlpha (0.7f));
    g.drawRect (column, 1.0f);
}

bool EQSlider::isStrokePress (const juce::ModifierKeys& mods) noexcept
{
    return mods.isLeftButtonDown() && !mods.isPopupMenu() && !mods.isShiftDown() && !mods.isCtrlDown() &&
           !mods.isAltDown() && !mods.isCommandDown();
}

void EQSlider::mouseDown (const juce::MouseEvent& e)
{
    // A bar hears of its press before the modulator tiles, which may end link mode on this very
    // press: read now, link mode makes the press the slider's (it links).
    leftToStroke = isStrokePress (e.mods) && !MySharedData::getInstance()->modAssignMode.load();
    if (!leftToStroke)
    {
        QM_Slider::mouseDown (e);
        return;
    }
    // A left press on a learning parameter starts its learning again, stroke or not.
    if (auto* p = getParameter(); p != nullptr && p->isLearning())
        p->startMidiLearn();
}

void EQSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (!leftToStroke)
        QM_Slider::mouseDrag (e);
}

void EQSlider::mouseUp (const juce::MouseEvent& e)
{
    if (!std::exchange (leftToStroke, false))
        QM_Slider::mouseUp (e);
}

GraphicEQUI::GraphicEQUI (GraphicEQProcessor* p)
    : processor (p)
    , shared (MySharedData::getInstance())
{
    if (processor != nullptr)
    {
        for (int i = 0; i < processor->getNumParams(); ++i)
        {
            auto* bar = sliders.add (new EQSlider (processor->getParam (i)));
            bar->hideNameLabel();
            bar->style = QM_Slider::automaticStyle;
            addAndMakeVisible (bar);
        }
        spectrum.reset (dynamic_cast<FFTGraphView*> (processor->analyser.createInternalUI()));
    }
    if (spectrum != nullptr)
    {
        // The live curve only: the trail goes within a frame or two.
        spectrum->setTrailDecay (0.0f);
        addAndMakeVisible (*spectrum);
    }
    addMouseListener (this, true);
    setSize (450, 150);
}

GraphicEQUI::~GraphicEQUI()
{
    removeMouseListener (this);
    endStroke();
}

void GraphicEQUI::paint (juce::Graphics& g)
{
    shiftColours();
    drawPanelBackground (g, getLocalBounds().toFloat(), findColour (10034));
}

void GraphicEQUI::resized()
{
    const int w = getWidth(), h = getHeight();
    if (spectrum != nullptr)
        spectrum->setBounds (4, 4, w - 8, h - 8);
    const int bands = getNumBands();
    if (bands <= 0)
        return;
    const float b = (float) (w - 8) / (float) bands;
    for (int c = 0; c < bands; ++c)
        sliders[c + 2]->setBounds ((int) (4.0f + (float) c * b), 4, (int) b, h - 8);
}

int GraphicEQUI::bandAt (float x, int w, int numBands) noexcept
{
    if (numBands <= 0 || w <= 8)
        return 0;
    const float position = (x - 4.0f) / (float) (w - 8) * (float) numBands;
    return juce::jlimit (0, numBands - 1, (int) juce::jlimit (-1.0f, (float) numBands, position));
}

void GraphicEQUI::setBand (int band, float normalised)
{
    auto* p = sliders[band + 2]->getParameter();
    if (p == nullptr)
        return;
    if (!strokeBands.contains (band))
    {
        strokeBands.add (band);
        p->beginGesture();
    }
    p->setNormalisedValue (juce::jlimit (0.0f, 1.0f, normalised), true, 0.0);
}

void GraphicEQUI::strokeTo (juce::Point<float> point)
{
    const int bands = getNumBands();
    const int w = getWidth(), h = getHeight();
    if (bands <= 0 || h <= 0 || w <= 8)
        return;
    // Heights in the panel's own frame: the bars start 4 pixels down, and reading y in a bar's frame
    // against the panel's height would set every band 4 pixels' worth too high.
    const auto heightAt = [h] (float y) { return 1.0f - y / (float) h; };
    const int band = bandAt (point.x, w, bands);
    if (lastStrokePoint.has_value())
    {
        const auto from = *lastStrokePoint;
        const int fromBand = bandAt (from.x, w, bands);
        const int step = band > fromBand ? 1 : -1;
        const float bandWidth = (float) (w - 8) / (float) bands;
        // The bands strictly between the two, each where the line crosses its middle (the line
        // is not vertical here: the two points lie in different bands).
        for (int b = fromBand + step; b != band && band != fromBand; b += step)
        {
            const float middle = 4.0f + ((float) b + 0.5f) * bandWidth;
            const float along = (middle - from.x) / (point.x - from.x);
            setBand (b, heightAt (from.y + along * (point.y - from.y)));
        }
    }
    setBand (band, heightAt (point.y));
    lastStrokePoint = point;
}

void GraphicEQUI::endStroke()
{
    for (int band : strokeBands)
        if (auto* p = sliders[band + 2]->getParameter())
            p->endGesture();
    strokeBands.clearQuick();
    lastStrokePoint.reset();
}

bool GraphicEQUI::isPaintingPress (const juce::MouseEvent& e) const
{
    if (!EQSlider::isStrokePress (e.mods))
        return false;
    // A bar hears of its press before this panel, and the modulator tile that links the press
    // usually ends link mode in between: the bar remembers that the press was taken.
    if (shared->modAssignMode.load())
        return false;
    auto* bar = dynamic_cast<QM_Slider*> (e.originalComponent);
    if (bar == nullptr && e.originalComponent != nullptr)
        bar = e.originalComponent->findParentComponentOfClass<QM_Slider>();
    return bar == nullptr || !bar->isPressTakenByAssign();
}

void GraphicEQUI::mouseDown (const juce::MouseEvent& e)
{
    endStroke();
    isPainting = isPaintingPress (e);
    if (!isPainting)
        return;
    const auto at = e.getEventRelativeTo (this).position;
    if (const int bands = getNumBands(); bands > 0)
        if (auto* p = sliders[bandAt (at.x, getWidth(), bands) + 2]->getParameter())
            shared->setLastTouchedParameter (p);
    strokeTo (at);
}

void GraphicEQUI::mouseDrag (const juce::MouseEvent& e)
{
    if (isPainting)
        strokeTo (e.getEventRelativeTo (this).position);
}

void GraphicEQUI::mouseUp (const juce::MouseEvent&)
{
    isPainting = false;
    endStroke();
}
