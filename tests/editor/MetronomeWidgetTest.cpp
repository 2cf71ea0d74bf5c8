/*
 * Checks tempo entry by tapping and by typing, then the beat display. Both entries write the tempo
 * to the play head in MySharedData, and the tests read it back from there. The display's cell
 * count is checked on hand-built positions, so it needs no shared state.
 */
#include "editor/MetronomeWidget.h"

#include "context/MySharedData.h"

#include <gtest/gtest.h>

namespace
{
double sharedTempo()
{
    return MySharedData::getInstance()->playHead.getPosition()->getBpm().orFallback (0.0);
}

// The play head outlives each test, so 120 is restored on both sides to keep tempos from leaking
// between tests.
class MetronomeWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override { MySharedData::getInstance()->playHead.setBpm (120.0f); }
    void TearDown() override { MySharedData::getInstance()->playHead.setBpm (120.0f); }
};

TEST_F (MetronomeWidgetTest, TwoTapsSetTheTempoFromTheirDistanceWithinLimits)
{
    // The tempo is 60000 / distance: 750 ms gives 80, while 100 ms gives 600, held to 300, and
    // 4000 ms gives 15, raised to 20.
    const std::pair<double, double> cases[] = { { 500.0, 120.0 }, { 100.0, 300.0 }, { 4000.0, 20.0 }, { 750.0, 80.0 } };
    for (auto [distanceMs, bpm] : cases)
    {
        MetronomeWidget widget;
        widget.tap (10000.0);
        EXPECT_TRUE (widget.isTapPending());
        widget.tap (10000.0 + distanceMs);
        EXPECT_FALSE (widget.isTapPending());
        EXPECT_NEAR (sharedTempo(), bpm, 0.01) << distanceMs;
    }
}

TEST_F (MetronomeWidgetTest, ALoneTapIsForgottenAfterTwoSeconds)
{
    MetronomeWidget widget;
    widget.tap (10000.0);
    widget.expirePendingTap (11999.0);
    EXPECT_TRUE (widget.isTapPending());
    widget.expirePendingTap (12001.0);
    EXPECT_FALSE (widget.isTapPending());
    // The next tap starts a new measure rather than ending the old one.
    widget.tap (12100.0);
    EXPECT_TRUE (widget.isTapPending());
    // Had the old tap counted, the 2100 ms gap would have set about 28.6.
    EXPECT_NEAR (sharedTempo(), 120.0, 0.01);
}

TEST_F (MetronomeWidgetTest, TypedTempoIsClampedAndTextThatIsNoNumberChangesNothing)
{
    MetronomeWidget widget;
    // One widget takes these in order, so the 300 after "abc", "" and "-50" is what "400" left
    // behind.
    const std::pair<const char*, double> cases[] = { { "15", 20.0 },   { "140", 140.0 }, { "400", 300.0 },
                                                     { "abc", 300.0 }, { "", 300.0 },    { "-50", 300.0 },
                                                     { "98.5", 98.5 } };
    for (auto [text, bpm] : cases)
    {
        widget.tempoLabel.setText (text, juce::sendNotificationSync);
        EXPECT_NEAR (sharedTempo(), bpm, 0.01) << text;
    }
}

TEST (MetronomeDisplay, FillsOneCellPerBeatOfTheBarAndCountsAMissingSignatureAsFourFour)
{
    struct Case
    {
        double ppq;
        int numerator; // 0: no time signature
        double bpm;
        int cells;
    };
    // 5.5 in four is 1.5 beats into the bar, so two cells; a tempo of 0 fills none.
    const Case cases[] = { { 5.5, 4, 120.0, 2 }, { 4.0, 4, 120.0, 1 }, { 2.9, 3, 120.0, 3 },
                           { 5.5, 0, 120.0, 2 }, { 5.5, 4, 0.0, 0 },   { 0.0, 7, 90.0, 1 } };
    for (const auto& c : cases)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setPpqPosition (c.ppq);
        position.setBpm (c.bpm);
        if (c.numerator > 0)
            position.setTimeSignature (juce::AudioPlayHead::TimeSignature{ c.numerator, 4 });
        EXPECT_EQ (MetronomeDisplay::filledCells (position), c.cells) << c.ppq << " " << c.numerator;
    }
}
} // namespace
