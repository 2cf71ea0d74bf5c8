/*
 * Builds the step sequencer's editor and keeps it in step with the sequencer and the processor.
 * Mouse gestures on the graph write steps straight into the SeqMod, while the sliders work on its
 * parameters. The graph repaints on its own timer, and a slower timer in the editor copies the
 * processor's record mode to the record button. That processor is found through the parent
 * components, so the button's visibility and state are worked out again when the hierarchy
 * changes.
 */
#include "modulation_ui/SeqModUI.h"

#include "frame/InternalPlugin.h"
#include "modulation/SeqMod.h"
#include "modulation_ui/ModulatorHost.h"
#include "modulation_ui/WaveGeneratorGraph.h"
#include "widgets/StyleSheet.h"
#include "widgets/XY_Graph.h"

// ---- Graph -----------------------------------------------------------------------------------------

SeqModUI::ModGraph::ModGraph (SeqMod* sequencerToShow)
    : sequencer (sequencerToShow)
{
    // The graph registers no listener with the sequencer; this 50 ms repaint is what moves the
    // marker and shows changed parameters.
    startTimer (50);
}

SeqModUI::ModGraph::~ModGraph()
{
    stopTimer();
}

// The drawing flag matters only while recording; otherwise the marker is the same translucent
// orange either way.
juce::Colour SeqModUI::ModGraph::markerColour (bool isRecording, bool isDrawing)
{
    if (!isRecording)
        return juce::Colour (255, 165, 0).withAlpha (0.55f);
    return isDrawing ? juce::Colour (255, 0, 0).withAlpha (0.75f) : juce::Colour (255, 69, 0).withAlpha (0.66f);
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    shiftColours();
    if (sequencer == nullptr)
        return;
    const int w = getWidth();
    const int h = getHeight();

    // The path is in pixels across but in value units down, sampled every second pixel. Values are
    // negated because y grows downwards, and the -1..1 range is handed to drawFilledCurve along
    // with the path.
    juce::Path path;
    for (int i = 0; i < w; i += 2)
    {
        const float v = -sequencer->valueAt ((float) i / (float) w);
        if (i == 0)
            path.startNewSubPath ((float) i, v);
        else
            path.lineTo ((float) i, v);
    }
    drawFilledCurve (g, *this, path, { -1.0f, 1.0f }, 0.0f, 4.0f);

    // A disabled or blank modulator still shows its curve, but no marker, step bars or glow.
    if (!sequencer->enabled.load() || sequencer->getModType() == blankModulator)
        return;

    // The audio thread owns the state; it publishes the position for displays.
    const float pos = juce::jlimit (0.0f, 1.0f, sequencer->getLatestPhase());
    const float v = sequencer->valueAt (pos);
    const auto colour = markerColour (sequencer->recording.load(), sequencer->drawing.load());
    // The margins keep the 4 px dot inside the graph; the final 2 turns its centre into its top
    // left corner. With w = 208 and pos = 0.5 the left edge is 200 * 0.5 + 4 - 2 = 102, so the
    // centre is at 104.
    const float mx = ((float) w - 8.0f) * pos + 4.0f - 2.0f;
    const float my = (0.5f - 0.5f * v) * ((float) h - 16.0f) + 8.0f - 2.0f;
    g.setColour (colour);
    g.fillEllipse (mx, my, 4.0f, 4.0f);
    g.setColour (colour.withAlpha (1.0f));
    g.drawEllipse (mx, my, 4.0f, 4.0f, 1.0f);

    if (isMouseOverOrDragging (true))
    {
        // At least one step, since the bar width divides by n. With w = 200 and 4 steps each bar
        // is 50 px wide, and a mouse at x = 60 highlights the second.
        const int n = juce::jmax (1, (int) sequencer->stepsParam->getCurrentValue());
        const float mouseX = getMouseXYRelative().toFloat().x;
        const float c = (float) w / (float) n;
        for (int k = 0; k < n; ++k)
        {
            const float u = (float) k / (float) n;
            const float x = u * (float) w;
            // The bar hangs from the value at the step's start down to the bottom edge: a value of
            // 0.5 in a 100 px graph gives a top of 25.
            const float t = (0.5f - 0.5f * sequencer->valueAt (u)) * (float) h;
            g.setColour (juce::Colours::white.withAlpha (mouseX >= x && mouseX < x + c ? 0.3f : 0.15f));
            g.fillRect (x, t, c, (float) h - t);
        }
    }
    paintPositionalGlow (g, *this);
}

// Turns a mouse position into a step write. Step mode is set to 1 on each call and goes back to 0
// only in mouseUp. Positions are clamped because a drag may leave the graph. In a 100 px high
// graph, y = 25 gives 0.75 * 2 - 1 = 0.5.
void SeqModUI::ModGraph::drawAt (juce::Point<float> where)
{
    if (sequencer == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    sequencer->setStepMode (1);
    const float x = juce::jlimit (0.0f, 1.0f, where.x / (float) getWidth());
    const float y = juce::jlimit (0.0f, 1.0f, 1.0f - where.y / (float) getHeight()) * 2.0f - 1.0f;
    sequencer->writeStep (x, y);
    repaint();
}

void SeqModUI::ModGraph::mouseDown (const juce::MouseEvent& e)
{
    drawAt (e.position);
}

void SeqModUI::ModGraph::mouseDrag (const juce::MouseEvent& e)
{
    drawAt (e.position);
}

void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    if (sequencer != nullptr)
        sequencer->setStepMode (0);
}

// ---- Editor ----------------------------------------------------------------------------------------

SeqModUI::SeqModUI (AutoMod::Ptr sequencerToEdit)
    : AutoModUI (std::move (sequencerToEdit))
{
    // Null if the modulator is of another kind; the graph and the sliders are then still made, but
    // without a sequencer or parameters.
    auto* seq = dynamic_cast<SeqMod*> (modulator.get());
    graph = std::make_unique<ModGraph> (seq);
    addAndMakeVisible (*graph);

    // The order here must match the tips below and the indices that resized() uses for placing the
    // controls.
    const std::array<MidiParam*, 8> params = {
        seq != nullptr ? seq->lenParam : nullptr,   seq != nullptr ? seq->stepsParam : nullptr,
        seq != nullptr ? seq->destParam : nullptr,  seq != nullptr ? seq->amtParam : nullptr,
        seq != nullptr ? seq->shapeParam : nullptr, seq != nullptr ? seq->skewParam : nullptr,
        seq != nullptr ? seq->syncParam : nullptr,  seq != nullptr ? seq->rangeParam : nullptr,
    };
    const char* const tips[8] = { "Sequence Length: Adjust the number of bars or beats.",
                                  "Divisions: Adjust the number of steps per beat.",
                                  "Slope Anchor: Adjust the timing of the slope inflection point.",
                                  "Slope Amount: Adjust the intensity of the slope curves.",
                                  "Slope Shape: Choose the curve shape between steps.",
                                  "Shape Control: Modulate the step sequence shape.",
                                  "Sync: Lock the sequence to host tempo.",
                                  "Range: Adjust the vertical range of the sequence." };
    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<QM_Slider> (params[i]);
        controls[i]->setTooltip (tips[i]);
        if (i >= 6)
            controls[i]->setNameAndRelabel ({});
        addAndMakeVisible (*controls[i]);
    }

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [seq, this]
    {
        if (seq != nullptr)
            seq->fillSteps (0.0f);
        graph->repaint();
    };
    addAndMakeVisible (clearButton);

    recordButton.setTooltip ("Record: while on, a control of this processor you move is recorded into its own step "
                             "sequencer, over this sequence's length and sync. Off stops every recording.");
    // A click must not flip the button by itself: its toggle state mirrors the processor's record
    // mode and is set in recordClicked() and timerCallback().
    recordButton.setClickingTogglesState (false);
    recordButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffb22222));
    recordButton.onClick = [this] { recordClicked(); };
    // Added hidden; parentHierarchyChanged() shows it once the editor is inside a host that has a
    // processor.
    addChildComponent (recordButton);
}

SeqModUI::~SeqModUI()
{
    stopTimer();
}

InternalPlugin* SeqModUI::getRecordingProcessor() const
{
    auto* host = findParentComponentOfClass<ModulatorHost>();
    return host != nullptr ? host->getModulatorOwner() : nullptr;
}

void SeqModUI::recordClicked()
{
    auto* owner = getRecordingProcessor();
    auto* seq = dynamic_cast<SeqMod*> (modulator.get());
    if (owner == nullptr || seq == nullptr)
        return;
    // The processor's current mode decides, not the button's state, which can lag by up to one
    // timer period. Length and sync are stored before the mode goes on, so they are in place when
    // recording starts.
    const bool on = !owner->isSequencerRecording();
    if (on)
    {
        // What the user sees here is what a recording runs over.
        owner->sequencerRecordLength.store (seq->lenParam->getCurrentValue());
        owner->sequencerRecordSync.store (seq->isSynced());
    }
    owner->setSequencerRecording (on);
    recordButton.setToggleState (on, juce::dontSendNotification);
}

void SeqModUI::timerCallback()
{
    auto* owner = getRecordingProcessor();
    recordButton.setToggleState (owner != nullptr && owner->isSequencerRecording(), juce::dontSendNotification);
}

void SeqModUI::parentHierarchyChanged()
{
    // Outside a view of a processor's modulators there is no record mode to switch.
    recordButton.setVisible (getRecordingProcessor() != nullptr);
    // Called by hand because a new parent can change isShowing() without changing this component's
    // own visible flag, and JUCE reports only the latter.
    visibilityChanged();
}

void SeqModUI::visibilityChanged()
{
    if (isShowing())
    {
        // Updates the button at once instead of leaving an old state up for the first 200 ms.
        timerCallback();
        startTimer (200);
    }
    else
    {
        stopTimer();
    }
}

void SeqModUI::paint (juce::Graphics&)
{
    shiftColours();
}

void SeqModUI::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    graph->setBounds (0, 0, w, (int) (0.6f * (float) h));
    // Three full columns and a half one: at w = 350, b is 100. Below 35 px of width the controls
    // and buttons keep their previous bounds.
    const float b = (float) w / 3.5f;
    if (b < 10.0f)
        return;
    const int c = graph->getBottom() + 4;
    for (int column = 0; column < 3; ++column)
    {
        // Even indices get a 15 px strip on top, the odd one after each gets the rest of the
        // column.
        const int x = (int) ((float) column * b);
        controls[(size_t) (2 * column)]->setBounds (x, c, (int) b, 15);
        controls[(size_t) (2 * column + 1)]->setBounds (x, c + 15, (int) b, h - c - 15);
    }
    // The last two controls are squares stacked in the half column: at b = 100 they start at x =
    // 302 and are 48 px wide, ending at 350.
    const int x4 = (int) (3.0f * b + 2.0f);
    const int q = (int) (b / 2.0f - 2.0f);
    controls[6]->setBounds (x4, c, q, q);
    controls[7]->setBounds (x4, c + q, q, q);
    // The controls fill the whole width, so the room beside them is never 16 px wide; the button then
    // sits in the graph's top right corner rather than having no place at all.
    const int g = (int) juce::jmin ((float) w - 4.0f * b - 8.0f, b);
    if (g > 15)
    {
        clearButton.setBounds (w - g - 4, c, g, g);
        recordButton.setBounds (clearButton.getX(), clearButton.getBottom() + 4, g, g);
    }
    else
    {
        // In the graph's top right corner too, left of "X": both stay clear of the drawing strokes
        // that start at the left.
        clearButton.setBounds (w - 20, 4, 16, 16);
        // At w = 350 "X" starts at 330 and this button covers 300 to 328, leaving a 2 px gap.
        recordButton.setBounds (clearButton.getX() - 30, 4, 28, 16);
    }
}
