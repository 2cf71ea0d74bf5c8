/*
 * Brings up a JACK server on its dummy driver, points the shared device manager at it and opens
 * its device, then builds the settings layout and searches the selector's nested combo boxes for
 * the driver type and the device name. The order counts: the environment variable names the server
 * before the shared data is obtained, and the device is open before the layout is made. On a
 * machine where the server does not come up, the test skips.
 */
#include "editor/AudioSettingsLayout.h"

#include "context/MySharedData.h"
#include "support/SpawnedProcess.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Walks the tree depth first and appends to found without clearing it. The pointers are borrowed
// from the tree, so they hold only while the layout lives.
void collectComboBoxes (juce::Component& parent, juce::Array<juce::ComboBox*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            found.add (box);
        collectComboBoxes (*child, found);
    }
}

// Checked apart from getText(), because a combo box can display text that is not among its items.
bool offers (const juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
        if (box.getItemText (i) == text)
            return true;
    return false;
}

// The device the standalone program plays through on a machine without a sound card: JACK's dummy
// driver. The window must list it and show it chosen.
TEST (AudioSettingsLayout, ListsAndShowsTheDummyJackDeviceTheProgramPlaysThrough)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto scratch = parvane::test::scratchDirectory().getChildFile ("audio-settings-jack");
    ASSERT_TRUE (scratch.createDirectory());
    parvane::test::DummyJackServer jack (scratch.getChildFile ("jackd.log"));
    if (!jack.isReady())
        GTEST_SKIP() << "no JACK server on the dummy driver";
    ::setenv ("JACK_DEFAULT_SERVER", jack.getName().toRawUTF8(), 1);

    auto shared = MySharedData::getInstance();
    auto& devices = shared->getAudioDeviceManager();
    juce::StringArray jackDevices;
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
        {
            // JUCE requires a scan before a device type can give its names.
            type->scanForDevices();
            jackDevices = type->getDeviceNames (false);
        }
    ASSERT_FALSE (jackDevices.isEmpty());
    devices.setCurrentAudioDeviceType ("JACK", true);
    // Read after the type is switched, so only the two device names are replaced in the setup that
    // the manager now holds.
    auto setup = devices.getAudioDeviceSetup();
    setup.outputDeviceName = jackDevices[0];
    setup.inputDeviceName = jackDevices[0];
    // An empty string means success; otherwise the returned text is the error.
    EXPECT_EQ (devices.setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);

    {
        AudioSettingsLayout layout;
        // 400 less a margin of 10 on either side leaves the selector's 380.
        EXPECT_EQ (layout.getBounds(), juce::Rectangle<int> (0, 0, 400, 500));
        // The selector takes the height its rows need.
        EXPECT_EQ (layout.selector->getBounds().withHeight (0), juce::Rectangle<int> (10, 10, 380, 0));
        juce::Array<juce::ComboBox*> boxes;
        collectComboBoxes (*layout.selector, boxes);
        bool typeShown = false, deviceShown = false;
        for (auto* box : boxes)
        {
            // A single box must both show and list the text; two boxes that each do half would not
            // count.
            typeShown = typeShown || (box->getText() == "JACK" && offers (*box, "JACK"));
            deviceShown = deviceShown || (box->getText() == jackDevices[0] && offers (*box, jackDevices[0]));
        }
        EXPECT_TRUE (typeShown);
        EXPECT_TRUE (deviceShown);
    }

    // The layout has gone with its block, so no view is left on the manager when the device
    // closes.
    devices.closeAudioDevice();
    ::unsetenv ("JACK_DEFAULT_SERVER");
    scratch.deleteRecursively();
}
} // namespace
