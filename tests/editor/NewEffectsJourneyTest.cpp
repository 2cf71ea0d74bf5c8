// Each effect the program newly offers, and "Limiter", loaded into the master chain from the chain
// view's menu: a processing effect changes the signal the host plays through the program (the row's
// power button takes it out again for the comparison), an analysing one fills the display its row
// shows.

#include "JourneyTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace parvane::test;

namespace
{
struct NewEffect
{
    const char* name;
    bool analyses;
};

std::ostream& operator<< (std::ostream& out, const NewEffect& e)
{
    return out << e.name;
}

// The level of a - b relative to b, in dB.
double differenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    double difference = 0.0, reference = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        difference += juce::square ((double) a[i] - (double) b[i]);
        reference += juce::square ((double) b[i]);
    }
    return 10.0 * std::log10 ((difference + 1.0e-30) / (reference + 1.0e-30));
}

// How many pixels of two pictures of one size differ.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++n;
    return n;
}

class NewEffectsJourney : public testing::TestWithParam<NewEffect>
{
protected:
    // Blocks of the host's signal with the message loop running between them, as displays see it.
    void playWhileShowing (float amplitude, int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            host.process (1, amplitude);
            runUntil ([] { return false; }, 6);
        }
    }

    HostedEditor host;
};
} // namespace

TEST_P (NewEffectsJourney, LoadsIntoAChainAndChangesThePlayingSignalOrFillsItsDisplay)
{
    const auto effect = GetParam();
    auto* view = host.openMasterChain();
    ASSERT_NE (view, nullptr);
    auto* row = slotRows (*view).front();
    ASSERT_TRUE (host.chooseEffect (*row, effect.name)) << openMenuTitles().joinIntoString (", ");
    auto* chain = host.processor->getEffectsHost();
    ASSERT_TRUE (runUntil (
        [&]
        {
            auto* hosted = chain->getHostedProcessor (0);
            return hosted != nullptr && hosted->getName() == effect.name && row->getPanel() != nullptr &&
                   row->getPanel()->isShowing();
        }));
    EXPECT_EQ (row->getName(), effect.name);

    if (effect.analyses)
    {
        // What the display does by itself (scrolling, fading) against what the signal makes it show,
        // each over the same time.
        auto& panel = *row->getPanel();
        const auto picture = [&panel] { return panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f); };
        // The display first settles from the effect's start (an envelope falling from its initial
        // state): silence until it stops changing.
        auto quiet = picture();
        for (int chunk = 0; chunk < 50; ++chunk)
        {
            playWhileShowing (0.0f, 20);
            auto next = picture();
            const bool settled = differingPixels (quiet, next) == 0;
            quiet = next;
            if (settled)
                break;
        }
        playWhileShowing (0.0f, 80);
        const auto stillQuiet = picture();
        playWhileShowing (0.7f, 80);
        const auto playing = picture();
        const int idle = differingPixels (quiet, stillQuiet), shown = differingPixels (stillQuiet, playing);
        // Over the same time, the signal changes at least a two-hundredth of the display more than
        // the display changes by itself.
        EXPECT_GT (shown - idle, quiet.getWidth() * quiet.getHeight() / 200) << idle << " changed by itself";
        return;
    }

    // Past every fade and the effects' latencies.
    constexpr int blocks = 60;
    const auto with = host.capture (0.8f, blocks);
    auto* power = row->getHeaderButton();
    ASSERT_NE (power, nullptr);
    ASSERT_TRUE (host.mouse.click (*power));
    ASSERT_EQ (chain->getEffect (0)->enabledParam->getCurrentValue(), 0.0f);
    const auto without = host.capture (0.8f, blocks);
    const std::vector<float> lastWith (with.end() - 4 * HostedEditor::blockSize, with.end());
    const std::vector<float> lastWithout (without.end() - 4 * HostedEditor::blockSize, without.end());
    EXPECT_GT (differenceDb (lastWith, lastWithout), -40.0);
}

INSTANTIATE_TEST_SUITE_P (Offered, NewEffectsJourney,
                          testing::Values (NewEffect{ "Envelope Follower", true },
                                           NewEffect{ "Multiband Compressor", false },
                                           NewEffect{ "FFT Processor", true }, NewEffect{ "Vellicor", false },
                                           NewEffect{ "AudioVisual", true }, NewEffect{ "Vocoder", false },
                                           NewEffect{ "Chance Gate", false }, NewEffect{ "Limiter", false }),
                          [] (const testing::TestParamInfo<NewEffect>& info)
                          { return juce::String (info.param.name).removeCharacters (" ").toStdString(); });
