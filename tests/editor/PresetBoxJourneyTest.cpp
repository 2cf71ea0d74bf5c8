// From the editor a host opens: with a preset loaded, the header's preset box shows the preset's
// name; a drag of a control on the main panel marks it changed, "*Name*", as a user expects before
// loading another preset over the change.

#include "JourneyTestSupport.h"

#include "widgets/QM_Slider.h"

#include <gtest/gtest.h>

using namespace parvane::test;

TEST (PresetBoxJourney, DraggingTheCrossfaderMarksTheLoadedPresetChanged)
{
    HostedEditor host;
    auto& processor = *host.processor;
    const juce::String name ("Box Journey " + juce::String (juce::Time::currentTimeMillis()));
    processor.metaTree.setProperty ("name", name, nullptr);
    ASSERT_TRUE (processor.savePresetFile());
    processor.loadPresetByName (name, true);

    auto& box = host.header().presetBox;
    ASSERT_TRUE (runUntil (
        [&]
        {
            box.refresh();
            return !processor.isLoading() && box.getText() == name;
        }))
        << box.getText();

    auto* crossfader = dynamic_cast<QM_Slider*> (host.find ("crossfade"));
    ASSERT_NE (crossfader, nullptr);
    auto* crossfade = processor.getParam (ParvaneProcessor::crossfadeIndex);
    const float before = crossfade->getValue();
    const auto centre = crossfader->getLocalBounds().getCentre();
    ASSERT_TRUE (host.mouse.drag (*crossfader, centre, centre + juce::Point<int> (40, -40)));
    ASSERT_NE (crossfade->getValue(), before) << "the drag moved nothing";

    EXPECT_TRUE (runUntil ([&] { return box.getText() == "*" + name + "*"; })) << box.getText();
}
