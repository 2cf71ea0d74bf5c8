#include "support/LeftoverToasts.h"

#include "base/ToastMessage.h"
#include "support/MessageLoop.h"
#include "widgets/DisplayWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace parvane::test
{
namespace
{
class LeftoverToastsRemover : public testing::EmptyTestEventListener
{
public:
    void OnTestStart (const testing::TestInfo&) override { textsAtStart = recentTexts(); }

    void OnTestEnd (const testing::TestInfo&) override
    {
        if (recentTexts() == textsAtStart || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;
        // A notice posted from another thread becomes a toast at the next run of the loop, and the
        // toast goes on the desktop at its first tick.
        runUntil ([] { return false; }, 2 * DisplayWindow::tickMs);
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* toast = dynamic_cast<DisplayWindow*> (desktop.getComponent (i)))
                delete toast;
    }

private:
    // Kept as one string: the listener outlives JUCE, whose leak check counts a StringArray left then.
    static juce::String recentTexts() { return ToastMessage::getRecentTexts().joinIntoString ("\n"); }

    juce::String textsAtStart;
};
} // namespace

testing::TestEventListener* makeLeftoverToastsRemover()
{
    return new LeftoverToastsRemover();
}
} // namespace parvane::test
