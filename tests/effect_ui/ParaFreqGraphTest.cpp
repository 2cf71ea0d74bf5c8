// The parametric equaliser's graph: its curve against the filters' own designs, what the mouse
// changes, and the spectrum options it keeps.
#include "effect_ui/ParaFreqGraph.h"
#include "effects/TarnwellEQAP.h"
#include "modulation_ui/ModMixer.h"
#include "modulation_ui/ModulatorEditors.h"
#include "widgets/ParameterPopupMenu.h"

#include "effect_ui/PanelTestSupport.h"
#include "support/ScopedSharedRate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> where, juce::Point<float> downAt, int clicks = 1,
                          juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), where, mods, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &c, &c, now, downAt, now, clicks, where != downAt);
}

juce::MouseEvent mouseAt (juce::Component& c, float x, float y, int clicks = 1)
{
    return mouseAt (c, { x, y }, { x, y }, clicks);
}

// Runs silence through the equaliser so its audio side designs the bands.
void design (TarnwellEQAP& eq)
{
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 300; ++b)
    {
        block.clear();
        eq.processBlock (block, midi);
    }
}

double peakMagnitude (double rate, double centreHz, float q, float gainDb, double hz)
{
    const auto k = juce::dsp::IIR::Coefficients<double>::makePeakFilter (
        rate, centreHz, q, juce::Decibels::decibelsToGain ((double) gainDb));
    return k->getMagnitudeForFrequency (hz, rate);
}

struct ParaFreqGraphTest : public ::testing::Test
{
    ParaFreqGraphTest()
    {
        MySharedData::getInstance()->installStyleSheet();
        eq.prepareToPlay (44100.0, 256);
    }

    // Only the given bands in use, each a peak.
    void useBands (std::initializer_list<int> used)
    {
        for (auto& band : eq.bands)
            band.filter.setInUse (false);
        for (int i : used)
        {
            eq.bands[(size_t) i].filter.setInUse (true);
            eq.bands[(size_t) i].filter.setEnabled (true);
            eq.bands[(size_t) i].filter.setFilterType (MultiModeFilter::peak);
            eq.updateBandRanges (i);
        }
    }

    parvane::test::ScopedSharedRate rate{ 44100.0, 256 };
    TarnwellEQAP eq;
};
} // namespace

// The summed curve is the product of the bands' own peak designs, placed on the ±36 dB scale with
// the first display point on the left edge and the last on the right.
TEST_F (ParaFreqGraphTest, TheCurveIsTheEqualisersCombinedResponse)
{
    useBands ({ 0, 1 });
    eq.getParam (2)->setPlainValue (1000.0f);
    eq.getParam (3)->setPlainValue (12.0f);
    eq.getParam (4)->setPlainValue (2.0f);
    eq.getParam (5)->setPlainValue (5000.0f);
    eq.getParam (6)->setPlainValue (-6.0f);
    eq.getParam (7)->setPlainValue (1.0f);
    design (eq);

    ParaFreqGraph graph (&eq);
    graph.setSize (500, 288);
    graph.paintGraph();
    const auto& hz = eq.getDisplayFrequencies();
    ASSERT_EQ (hz.size(), 250);

    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (graph.displayCurve); it.next();)
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            points.emplace_back (it.x1, it.y1);
    ASSERT_GE (points.size(), 250u);
    const auto first = points.size() - 250;
    for (int i : { 0, 40, 80, 110, 140, 170, 200, 249 })
    {
        const double expected = juce::Decibels::gainToDecibels (peakMagnitude (44100.0, 1000.0, 2.0f, 12.0f, hz[i]) *
                                                                peakMagnitude (44100.0, 5000.0, 1.0f, -6.0f, hz[i]));
        EXPECT_NEAR (points[first + (size_t) i].y, expected, 0.05) << hz[i] << " Hz";
    }
}

struct HitRow
{
    float dx, dy;
    bool hits;
};

class ParaFreqGraphHit : public ParaFreqGraphTest, public ::testing::WithParamInterface<HitRow>
{
};

// A press within 16 pixels of a handle takes the band; further away it only deselects.
TEST_P (ParaFreqGraphHit, SixteenPixelsFromAHandle)
{
    const auto row = GetParam();
    useBands ({ 2 });
    eq.getParam (2 + 3 * 2)->setPlainValue (1000.0f);
    eq.getParam (3 + 3 * 2)->setPlainValue (6.0f);
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);
    const auto handle = graph.getHandlePosition (2, true);
    EXPECT_NEAR (handle.y, graph.gainToY (6.0f), 1.0e-3f);
    graph.mouseDown (mouseAt (graph, handle.x + row.dx, handle.y + row.dy));
    EXPECT_EQ (graph.getActiveBand(), row.hits ? 2 : -1);
    EXPECT_EQ (eq.getSelectedBand() == 2, row.hits);
    graph.mouseUp (mouseAt (graph, handle.x + row.dx, handle.y + row.dy));
}

INSTANTIATE_TEST_SUITE_P (Distances, ParaFreqGraphHit,
                          ::testing::Values (HitRow{ 0.0f, 0.0f, true }, HitRow{ 16.0f, 0.0f, true },
                                             HitRow{ 17.0f, 0.0f, false }, HitRow{ 0.0f, -16.0f, true },
                                             HitRow{ 12.0f, 12.0f, false }, HitRow{ -11.0f, 11.0f, true }));

// Dragging a band with gain keeps its handle under the pointer; without gain the height is Q.
TEST_F (ParaFreqGraphTest, DraggingAHandleSetsFrequencyAndGainOrQ)
{
    useBands ({ 0, 1 });
    eq.bands[1].filter.setFilterType (MultiModeFilter::lowPass);
    eq.updateBandRanges (1);
    ASSERT_FALSE (eq.bands[1].gainParam->isEnabled());
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);

    for (int band : { 0, 1 })
    {
        const auto start = graph.getHandlePosition (band, true);
        graph.mouseDown (mouseAt (graph, start.x, start.y));
        ASSERT_EQ (graph.getActiveBand(), band);
        for (auto to : { juce::Point<float> (150.0f, 120.0f), juce::Point<float> (450.0f, 200.0f) })
        {
            graph.mouseDrag (mouseAt (graph, to, start));
            EXPECT_NEAR (eq.bands[(size_t) band].freqParam->getNormalisedValue(), to.x / 600.0f, 1.0e-4f);
            const auto now = graph.getHandlePosition (band, true);
            EXPECT_NEAR (now.x, to.x, 0.5f) << band;
            EXPECT_NEAR (now.y, to.y, 0.5f) << band;
        }
        graph.mouseUp (mouseAt (graph, 450.0f, 200.0f));
    }
    EXPECT_NEAR (eq.bands[0].gainParam->getCurrentValue(), 36.0f - 72.0f * 200.0f / 300.0f, 0.01f);
    EXPECT_NEAR (eq.bands[1].qParam->getNormalisedValue(), 1.0f - 200.0f / 300.0f, 1.0e-4f);
}

// A double click on empty space at the centre puts the next free band at 800 Hz with the gain of
// the pointer's height; with all ten bands in use it changes nothing.
TEST_F (ParaFreqGraphTest, ADoubleClickPlacesTheNextFreeBand)
{
    useBands ({ 0, 1 });
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);
    graph.mouseDoubleClick (mouseAt (graph, 300.0f, 100.0f, 2));
    auto& band = eq.bands[2];
    EXPECT_TRUE (band.filter.isInUse());
    EXPECT_TRUE (band.filter.isEnabled());
    EXPECT_NEAR (band.freqParam->getCurrentValue(), 800.0f, 1.0f);
    EXPECT_NEAR (band.gainParam->getCurrentValue(), 36.0f - 72.0f / 3.0f, 0.01f);
    EXPECT_EQ (graph.getActiveBand(), 2);
    EXPECT_EQ (eq.getSelectedBand(), 2);

    // On the new handle a double click only selects it.
    graph.mouseDoubleClick (mouseAt (graph, 300.0f, 100.0f, 2));
    EXPECT_EQ (graph.getActiveBand(), 2);
    EXPECT_FALSE (eq.bands[3].filter.isInUse());

    useBands ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    const float before = eq.bands[9].freqParam->getNormalisedValue();
    graph.mouseDoubleClick (mouseAt (graph, 20.0f, 280.0f, 2));
    EXPECT_EQ (graph.getActiveBand(), -1);
    EXPECT_EQ (eq.bands[9].freqParam->getNormalisedValue(), before);
}

// The menu's items reach the band's X parameter from its offset and its Y parameter from its own.
TEST_F (ParaFreqGraphTest, MenuResultsAreRoutedByTheirOffset)
{
    useBands ({ 0 });
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);
    const auto handle = graph.getHandlePosition (0, true);
    graph.mouseDown (mouseAt (graph, handle.x, handle.y));
    graph.mouseUp (mouseAt (graph, handle.x, handle.y));

    const auto menu = graph.buildHandleMenu();
    EXPECT_EQ (menu.getNumItems(), 2);
    graph.handleMenuResult (9999 - 9987); // below the offsets: nothing
    graph.handleMenuResult (ParaFreqGraph::xMenuOffset + 12);
    EXPECT_TRUE (eq.bands[0].freqParam->isInverted());
    EXPECT_FALSE (eq.bands[0].gainParam->isInverted());
    graph.handleMenuResult (ParaFreqGraph::yMenuOffset + 12);
    EXPECT_TRUE (eq.bands[0].gainParam->isInverted());
    graph.handleMenuResult (ParaFreqGraph::xMenuOffset + 12);
    EXPECT_FALSE (eq.bands[0].freqParam->isInverted());
}

// The id of the item with this text inside the submenu named part (searched at any depth), or 0.
int findItemId (const juce::PopupMenu& menu, const juce::String& text, const juce::String& part = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            if (part.isNotEmpty() && item.text != part)
                continue;
            if (const int id = findItemId (*item.subMenu, text); id != 0)
                return id;
        }
        else if (part.isEmpty() && item.text == text)
        {
            return item.itemID;
        }
    }
    return 0;
}

// The items inside a parameter menu's own submenus (learn, quantisation) reach the parameter they
// were listed for: learning starts, triggers clear, and a learned trigger's entry (a list only)
// changes nothing.
TEST_F (ParaFreqGraphTest, SubmenuItemsReachTheirOwnParameter)
{
    useBands ({ 0 });
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);
    const auto handle = graph.getHandlePosition (0, true);
    graph.mouseDown (mouseAt (graph, handle.x, handle.y));
    graph.mouseUp (mouseAt (graph, handle.x, handle.y));
    auto* freq = eq.bands[0].freqParam;
    auto* gain = eq.bands[0].gainParam;
    for (int cc = 0; cc < 4; ++cc)
        gain->addMapEntry (MidiLearner::MapEntry (juce::MidiMessage::controllerEvent (1, 20 + cc, 64), "Keys"));
    const int quantiseBefore = gain->getValueObject()->getQuantiseType();
    const int unitsBefore = gain->getValueObject()->getUnitsMode();

    const auto menu = graph.buildHandleMenu();
    const auto xName = freq->getName().substring (0, 10), yName = gain->getName().substring (0, 10);
    const int learnX = findItemId (menu, "Add Midi Trigger", xName);
    ASSERT_NE (learnX, 0);
    graph.handleMenuResult (learnX);
    EXPECT_TRUE (freq->isLearning());
    EXPECT_FALSE (gain->isLearning());

    const auto trigger = juce::MidiMessage::controllerEvent (1, 23, 64).getDescription();
    const int entry = findItemId (menu, trigger, yName);
    ASSERT_NE (entry, 0);
    graph.handleMenuResult (entry);
    EXPECT_EQ (gain->getValueObject()->getQuantiseType(), quantiseBefore);
    EXPECT_EQ (gain->getValueObject()->getUnitsMode(), unitsBefore);
    EXPECT_EQ (gain->getMapEntries().size(), 4u);

    const int clearY = findItemId (menu, "Clear Triggers", yName);
    ASSERT_NE (clearY, 0);
    graph.handleMenuResult (clearY);
    EXPECT_TRUE (gain->getMapEntries().empty());
}

// A new equaliser shows input and output with highlight colouring and a 100 ms analysis window;
// the choice is kept, and a stored length outside the three choices falls back to 100 ms.
TEST_F (ParaFreqGraphTest, SpectrumOptionsHaveDefaultsAndPersist)
{
    const int size100 = juce::nextPowerOfTwo ((int) (0.1 * 44100.0));
    {
        ParaFreqGraph graph (&eq);
        graph.setSize (600, 300);
        EXPECT_EQ (graph.options.displayKind, 1);
        EXPECT_EQ (graph.options.colourKind, 2);
        EXPECT_EQ (graph.options.lengthIndex, 1);
        EXPECT_TRUE (graph.inputView.isVisible());
        EXPECT_TRUE (graph.outputView.isVisible());
        EXPECT_FALSE (graph.differenceView.isVisible());
        EXPECT_TRUE (graph.highlightMode);
        EXPECT_EQ (eq.outputAnalyser.getFFTSize(), size100);

        graph.fftButton.triggerClick();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        ASSERT_TRUE (graph.options.isVisible());
        graph.options.displayButtons[2]->triggerClick();
        graph.options.lengthButtons[0]->triggerClick();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        EXPECT_FALSE (graph.outputView.isVisible());
        EXPECT_TRUE (graph.differenceView.isVisible());
        EXPECT_TRUE (graph.options.displayButtons[2]->getToggleState());
        EXPECT_EQ (eq.inputAnalyser.getFFTSize(), juce::nextPowerOfTwo ((int) (0.05 * 44100.0)));
    }
    EXPECT_EQ ((int) eq.settingsTree.getProperty ("fft_display"), 2);
    EXPECT_EQ ((int) eq.settingsTree.getProperty ("fft_length"), 0);

    eq.settingsTree.setProperty ("fft_length", 7, nullptr);
    eq.settingsTree.setProperty ("fft_display", -3, nullptr);
    ParaFreqGraph graph (&eq);
    EXPECT_EQ (graph.options.lengthIndex, 1);
    EXPECT_EQ (graph.options.displayKind, 1);
    EXPECT_EQ (eq.inputAnalyser.getFFTSize(), size100);
}

// "Mix Mods" in a handle's menu opens the depth mixer of that parameter of the equaliser.
TEST_F (ParaFreqGraphTest, MixModsOpensTheMixerOfTheHandlesParameter)
{
    ModulatorEditors::install();
    useBands ({ 0 });
    ParaFreqGraph graph (&eq);
    graph.setSize (600, 300);
    const auto handle = graph.getHandlePosition (0, true);
    graph.mouseDown (mouseAt (graph, handle.x, handle.y));
    graph.mouseUp (mouseAt (graph, handle.x, handle.y));

    int gainIndex = -1;
    for (int i = 0; i < eq.getNumParams(); ++i)
        if (eq.getParam (i) == eq.bands[0].gainParam)
            gainIndex = i;
    ASSERT_GE (gainIndex, 0);

    graph.handleMenuResult (ParaFreqGraph::yMenuOffset + ParameterMenu::modMixerId);
    std::unique_ptr<ModMixer> mixer;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* m = dynamic_cast<ModMixer*> (desktop.getComponent (i)))
            mixer.reset (m);
    ASSERT_NE (mixer, nullptr);
    EXPECT_EQ (mixer->getProcessor(), &eq);
    EXPECT_EQ (mixer->getParameterIndex(), gainIndex);
}
