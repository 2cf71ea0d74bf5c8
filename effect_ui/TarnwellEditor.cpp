/*
 * Shows and edits one band of the equaliser at a time. The control handlers write straight to the
 * selected band's filter and then ask the processor to update what depends on it. Changes come
 * back through the panel, which listens to both the processor and the graph, reads the selected
 * band again and reloads its children from it. Reloading can show or hide the gain slider, so a
 * fresh layout has to follow it.
 */
#include "effect_ui/TarnwellEditor.h"

#include "effects/TarnwellEQAP.h"
#include "widgets/StyleSheet.h"

namespace
{
const juce::Colour gold (0xffffd700);
constexpr int firstTypeIcon = 95; // low pass; then high pass, band pass, notch, low shelf, high shelf, peak
// Stored types in the order of the icons, matched by position. The last entry jumps from 6 to 8
// because 7 and 8 share the peak icon, and choosing peak stores 8.
const int typeIds[] = { 1, 2, 3, 4, 5, 6, 8 };

// Gives the caller its own tinted copy of an icon, or null if there is none at that index.
std::unique_ptr<juce::DrawablePath> iconFor (int index, juce::Colour colour)
{
    auto icon = StyleSheet::copyDefaultIcon (index);
    if (icon != nullptr)
        icon->setFill (colour);
    return icon;
}

// The type icon of a stored filter type (both peak values share one), or -1.
int iconIndexForType (int type)
{
    // Type 3, for example, gives 95 + 3 - 1 = 97, the band pass icon.
    if (type >= 1 && type <= 6)
        return firstTypeIcon + type - 1;
    if (type == 7 || type == 8)
        return firstTypeIcon + 6;
    return -1;
}

void colourButton (juce::Button& b, juce::Colour c, float onBrightness)
{
    b.setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
    b.setColour (juce::TextButton::buttonOnColourId, c.withMultipliedBrightness (onBrightness));
    // Brightness is capped at full, so a colour with a brightness of 0.4 or more gets
    // full-brightness text while the button is on.
    b.setColour (juce::TextButton::textColourOnId, c.withMultipliedBrightness (2.5f));
    b.setColour (juce::TextButton::textColourOffId, c);
}
} // namespace

// ---- FilterBandControls -------------------------------------------------------------------------

TarnwellEditor::FilterBandControls::FilterBandControls (TarnwellEQAP* p)
    : freqSlider (p->getParam (2))
    , gainSlider (p->getParam (3))
    , qSlider (p->getParam (4))
    , processor (p)
{
    // The parameters passed at construction are only a starting point: refreshFromBand binds the
    // three sliders to those of the selected band.
    freqSlider.setNameAndRelabel ("Freq");
    gainSlider.setNameAndRelabel ("Gain");
    qSlider.setNameAndRelabel ("Q");
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    const auto off = iconFor (0, juce::Colour (0xff808080)), on = iconFor (1, gold);
    // The button keeps its own copies of the drawables, so the two local icons may go at the end
    // of the constructor.
    enableButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    enableButton.setClickingTogglesState (true);
    // A missing icon drops its type from the list, so a position in the selector need not equal k.
    // That is why the change handler goes through getItemIds to find the type.
    for (int k = 0; k < 7; ++k)
        if (auto icon = StyleSheet::copyDefaultIcon (firstTypeIcon + k))
            typeSelector.addIcon (*icon, typeIds[k]);
    // The item id is the order handed to the filter, at 12 dB per octave for each step: id 4 is 48
    // dB. Changing an id therefore changes the slope that is set.
    orderSelector.addItem ("12 dB/Oct", 1);
    orderSelector.addItem ("24 dB/Oct", 2);
    orderSelector.addItem ("48 dB/Oct", 4);
    orderSelector.addItem ("96 dB/Oct", 8);
    leftButton.setClickingTogglesState (true);
    rightButton.setClickingTogglesState (true);
    for (auto* c :
         std::initializer_list<juce::Component*>{ &freqSlider, &gainSlider, &qSlider, &enableButton, &removeButton,
                                                  &typeSelector, &orderSelector, &leftButton, &rightButton })
        addAndMakeVisible (c);

    // The handlers look up the band when they run instead of capturing it, so they act on
    // whichever band is selected at that moment and do nothing without one.
    enableButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0 && !refreshing)
        {
            processor->bands[(size_t) b].filter.setEnabled (enableButton.getToggleState());
            refreshCurves();
        }
    };
    removeButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
        {
            processor->bands[(size_t) b].filter.setInUse (false);
            refreshCurves();
        }
    };
    typeSelector.onChange = [this]
    {
        const int b = selected();
        if (b < 0 || refreshing)
            return;
        const int index = typeSelector.getSelectedIndex();
        // With nothing selected the index is -1, and the type falls back to 0 instead of reading
        // outside the id list.
        const int type = index >= 0 ? typeSelector.getItemIds()[index] : 0;
        processor->bands[(size_t) b].filter.setFilterType (type);
        processor->updateBand (b);
        // Reloaded after the update so that the controls read the band as it stands with its new
        // type, including whether its gain parameter is enabled.
        refreshFromBand();
    };
    orderSelector.onChange = [this]
    {
        const int b = selected();
        if (b < 0 || refreshing)
            return;
        processor->bands[(size_t) b].filter.setOrder (orderSelector.getSelectedId());
        processor->updateBandRanges (b);
    };
    leftButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
            processor->bands[(size_t) b].filter.setUseLeft (leftButton.getToggleState());
    };
    rightButton.onClick = [this]
    {
        if (const int b = selected(); b >= 0)
            processor->bands[(size_t) b].filter.setUseRight (rightButton.getToggleState());
    };

    refreshFromBand();
    processor->addChangeListener (this);
}

TarnwellEditor::FilterBandControls::~FilterBandControls()
{
    processor->removeChangeListener (this);
}

// Turns an out-of-range selection into -1, so callers need just one test before indexing the
// bands.
int TarnwellEditor::FilterBandControls::selected() const
{
    const int b = processor->getSelectedBand();
    return b >= 0 && b < TarnwellEQAP::numBands ? b : -1;
}

void TarnwellEditor::FilterBandControls::refreshCurves()
{
    processor->refreshResponseCurves (getWidth());
}

// Rebinds the sliders, buttons and colours to the selected band. Without a selection the controls
// keep what they last showed, and paint falls back to grey.
void TarnwellEditor::FilterBandControls::refreshFromBand()
{
    const int b = selected();
    if (b >= 0)
    {
        // Loading the controls must not act on the band: a type or slope set here would redesign it
        // and announce a change, which brings the panel back here.
        const juce::ScopedValueSetter<bool> loading (refreshing, true);
        auto& band = processor->bands[(size_t) b];
        const auto c = band.colour;
        colourButton (enableButton, c, 1.0f);
        enableButton.setToggleState (band.filter.isEnabled(), juce::dontSendNotification);
        freqSlider.setParameter (band.freqParam, true);
        gainSlider.setParameter (band.gainParam, true);
        qSlider.setParameter (band.qParam, true);
        colourButton (leftButton, c, 0.9f);
        colourButton (rightButton, c, 0.9f);
        leftButton.setToggleState (band.filter.isUsingLeft(), juce::dontSendNotification);
        rightButton.setToggleState (band.filter.isUsingRight(), juce::dontSendNotification);
        // The selector has no entry for type 7; both peak values are listed under 8.
        typeSelector.setSelectedId (band.filter.getFilterType() == 7 ? 8 : band.filter.getFilterType());
        orderSelector.setSelectedId (band.filter.getOrder(), juce::dontSendNotification);
        // These colours have to be set before the loop below, because copyAllExplicitColoursTo
        // passes on the ones set explicitly on this component at that time.
        setColour (10000, c.withMultipliedBrightness (0.25f));
        setColour (10020, c.withMultipliedBrightness (0.7f));
        setColour (10001, c.withMultipliedBrightness (0.5f));
        for (auto* s : { &freqSlider, &gainSlider, &qSlider })
            copyAllExplicitColoursTo (*s);
        // The slider's visibility also chooses between the two layouts in resized.
        gainSlider.setVisible (band.gainParam->isEnabled());
    }
    // Called directly because the bounds have not changed, so nothing else would trigger a new
    // layout.
    resized();
    repaint();
}

void TarnwellEditor::FilterBandControls::paint (juce::Graphics& g)
{
    const int b = selected();
    const auto c = b >= 0 ? processor->bands[(size_t) b].colour : juce::Colour (0xff555555);
    g.setColour (c.withBrightness (0.5f).withAlpha (0.33f));
    g.fillAll();
}

// Places the controls left to right with margin a around squares of side b, and shares the
// remaining width among the visible sliders. A height of 20 gives b = 17 and a = 1.5, which puts
// the right edge of the slope selector at 127.
void TarnwellEditor::FilterBandControls::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    const float b = juce::jmax (h - 8.0f, 17.0f), a = (h - b) / 2.0f;
    const int y = (int) a, s = (int) b;
    enableButton.setBounds ((int) a, (int) a, s, s);
    typeSelector.setBounds (enableButton.getRight(), y, (int) (2.0f * b), s);
    orderSelector.setBounds (typeSelector.getRight(), y, 75, s);
    const float e = (float) orderSelector.getRight();
    if (gainSlider.isVisible())
    {
        // Six margins and three square buttons are set aside: one margin before each of the three
        // sliders, one before L, one before X and one at the right end. At width 748 that leaves
        // (748 - 127 - 9 - 51) / 3 = 187 per slider.
        const float f = (w - e - 6.0f * a - 3.0f * b) / 3.0f;
        freqSlider.setBounds ((int) (e + a), y, (int) f, s);
        gainSlider.setBounds ((int) ((float) freqSlider.getRight() + a), y, (int) f, s);
        qSlider.setBounds ((int) ((float) gainSlider.getRight() + a), y, (int) f, s);
    }
    else
    {
        // One slider fewer takes one margin fewer, and the two that remain grow to fill the row:
        // 281 pixels each at width 748.
        const float f = (w - e - 5.0f * a - 3.0f * b) / 2.0f;
        freqSlider.setBounds ((int) (e + a), y, (int) f, s);
        qSlider.setBounds ((int) ((float) freqSlider.getRight() + a), y, (int) f, s);
    }
    const float q = (float) qSlider.getRight();
    leftButton.setBounds ((int) (q + a), y, s, s);
    rightButton.setBounds ((int) (q + b + a), y, s, s);
    removeButton.setBounds ((int) (q + 2.0f * b + 2.0f * a), y, s, s);
}

// ---- FilterSelectorCombo ------------------------------------------------------------------------

TarnwellEditor::FilterSelectorCombo::FilterSelectorCombo (const juce::String& name, TarnwellEQAP* p)
    : QM_ComboBox (name)
    , processor (p)
{
    setTextWhenNothingSelected ("filter");
}

void TarnwellEditor::FilterSelectorCombo::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));
    const int b = processor->getSelectedBand();
    const juce::Rectangle<float> box (2.0f, 2.0f, w - 4.0f, h - 4.0f);
    // Checked before the bands are indexed; a selection outside the range draws as no selection.
    if (b < 0 || b >= TarnwellEQAP::numBands)
    {
        g.setColour (juce::Colour (0xff808080));
        g.drawText ("filter", getLocalBounds(), juce::Justification::centred);
        return;
    }
    const auto c = processor->bands[(size_t) b].colour;
    g.setColour (c);
    g.drawEllipse (box, 1.5f);
    g.setColour (c.withAlpha (0.3f));
    g.fillEllipse (box);
    g.setColour (c);
    g.drawText (juce::String (b + 1), box, juce::Justification::centred);
}

// Item ids are the band index plus one, because a pop-up menu reports 0 when it is dismissed
// without a choice.
juce::PopupMenu TarnwellEditor::FilterSelectorCombo::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < TarnwellEQAP::numBands; ++i)
    {
        const auto& band = processor->bands[(size_t) i];
        auto c = band.colour;
        // Bands that are switched off stay selectable but appear almost grey.
        if (!band.filter.isEnabled())
            c = c.withMultipliedSaturation (0.05f);
        // Stays null for a type without an icon; the band is then listed by its number alone.
        std::unique_ptr<juce::Drawable> icon;
        if (const int index = iconIndexForType (band.filter.getFilterType()); index >= 0)
            if (auto path = StyleSheet::copyDefaultIcon (index))
            {
                path->setFill (c);
                path->setStrokeThickness (1.5f);
                path->setStrokeFill (c.withMultipliedAlpha (0.2f));
                icon = std::move (path);
            }
        menu.addColouredItem (i + 1, juce::String (i + 1), c, true, i == processor->getSelectedBand(),
                              std::move (icon));
    }
    return menu;
}

// Result 3 selects band index 2, and 0 leaves the selection as it was.
void TarnwellEditor::FilterSelectorCombo::handleMenuResult (int result)
{
    if (result != 0)
        processor->selectBand (result - 1);
    // Needed after a dismissal too: a combo box regards its pop-up as open until this call and
    // would not open it again on the next click.
    hidePopup();
    repaint();
}

void TarnwellEditor::FilterSelectorCombo::showPopup()
{
    // The menu closes some time after this method has returned, and the selector may have been
    // deleted by then. The safe pointer turns null in that case and the result is dropped.
    juce::Component::SafePointer<FilterSelectorCombo> safeThis (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [safeThis] (int result)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->handleMenuResult (result);
                               });
}

// ---- TarnwellEditor -----------------------------------------------------------------------------

TarnwellEditor::TarnwellEditor (TarnwellEQAP* p)
    : processor (p)
    , graph (p)
    , mixSlider (p->getParam (0))
    , bandSelector ("Filter Select", p)
    , limiterControl (&p->bandLimiter)
    , bandControls (p)
    , gainMeter (&p->outNode, "Gain")
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", true);
    processor->addChangeListener (this);
    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (mixSlider);
    addAndMakeVisible (bandControls);
    addAndMakeVisible (graph);
    sideButton.setClickingTogglesState (true);
    // Toggling changes the column's width but not the panel's size, so the layout has to be run by
    // hand.
    sideButton.onClick = [this] { resized(); };
    addAndMakeVisible (sideButton);
    addAndMakeVisible (bandSelector);
    gainMeter.setGainParameter (processor->getParam (1), false);
    addAndMakeVisible (gainMeter);
    addAndMakeVisible (limiterControl);

    // The graph reports to the same callback as the processor, so a change from either one reloads
    // the panel.
    graph.addChangeListener (this);
    setSize (naturalWidth, naturalHeight);
    bandControls.refreshFromBand();
    limiterControl.updateFromLimiter();
    resized();
}

TarnwellEditor::~TarnwellEditor()
{
    // Both registrations end before the members are destroyed. The processor lives on and would
    // otherwise keep a pointer to a dead listener.
    graph.removeChangeListener (this);
    processor->removeChangeListener (this);
}

// Ignores who sent the change and takes the selected band from the processor, then passes it to
// the graph before the controls reload.
void TarnwellEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const int selected = processor->getSelectedBand();
    graph.setActiveBand (selected);
    processor->selectBand (selected);
    bandControls.refreshFromBand();
    limiterControl.updateFromLimiter();
    resized();
    repaint();
}

void TarnwellEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    if (isCompact())
    {
        graph.setBounds (0, 0, w, h);
        // The other controls are not hidden here, so the graph has to lie in front to cover them
        // and receive the mouse. In the full layout the areas do not overlap, so the graph may
        // stay in front.
        graph.toFront (false);
        return;
    }
    const bool wide = sideButton.getToggleState();
    const int s = wide ? 70 : 24;
    sideButton.setButtonText (wide ? ">>" : "<<");
    // The bottom row takes 5 % of the height. At 800 x 400 that is 20 pixels with the row at y =
    // 376, which leaves the narrow layout a graph of 772 x 372.
    const float c = (float) h * 0.05f;
    const int d = (int) c;
    const int rowY = (int) ((float) h - c - 4.0f);
    bandSelector.setBounds (0, rowY, d, d);
    const int x0 = bandSelector.getRight() + 4;
    bandControls.setBounds (x0, rowY, (int) (w - x0 - 28), d);
    graph.setBounds (0, 0, w - s - 4, (int) ((float) h - c - 8.0f));
    const int R = graph.getRight() + 4, H = graph.getHeight();
    if (!wide)
    {
        mixSlider.setBounds (R, graph.getY(), w - R, H / 5);
        gainMeter.setBounds (R, mixSlider.getBottom() + 4, w - R, 2 * H / 5);
        // The 28 pixels leave room for the two gaps of 4 and the side button of 20. With H = 372
        // the limiter ends at 350 and the button starts at 352.
        limiterControl.setBounds (R, gainMeter.getBottom() + 4, w - R, 2 * H / 5 - 28);
    }
    else
    {
        // The centre line of the 70 pixel column. At width 800 the column starts at 730, so the 50
        // pixel knob and the 30 pixel meter are both centred on 765.
        const int m = w - 35;
        mixSlider.setBounds (m - 25, graph.getY() + 10, 50, 50);
        gainMeter.setBounds (m - 15, H / 5 + 4, 30, 2 * H / 5);
        limiterControl.setBounds (R, gainMeter.getBottom() + 4, w - R - 4, 2 * H / 5 - 30);
    }
    sideButton.setBounds (R, graph.getY() + H - 20, 20, 20);
}
