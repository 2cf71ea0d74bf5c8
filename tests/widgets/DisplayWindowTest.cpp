/*
 * Runs toast windows on the live desktop and message loop. The first test builds one directly over
 * an owner and times it; the second starts from showToastMessage on a worker thread and searches
 * the desktop's components for the window that the installed presenter makes.
 */
#include "base/ToastMessage.h"
#include "support/MessageLoop.h"
#include "widgets/DisplayWindow.h"

#include <gtest/gtest.h>

#include <thread>

TEST (DisplayWindow, IsSizedByItsTextCentredOverItsOwnerAndGoneAfterTwoSeconds)
{
    juce::Component owner;
    owner.setBounds (100, 100, 600, 400);
    owner.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    owner.setVisible (true);

    const auto start = juce::Time::getMillisecondCounter();
    // The window deletes itself, so the test only watches it through a SafePointer, which turns
    // null when that happens.
    juce::Component::SafePointer<DisplayWindow> toast (new DisplayWindow ("0123456789", &owner));
    // 15 pixels for each of the ten characters plus 80: 10 * 15 + 80 = 230.
    EXPECT_EQ (toast->getWidth(), 230);
    EXPECT_EQ (toast->getHeight(), 60);
    EXPECT_EQ (toast->getBounds().getCentre(), owner.getScreenBounds().getCentre());

    ASSERT_TRUE (parvane::test::runUntil ([&] { return toast != nullptr && toast->isOnDesktop(); }, 1000));
    ASSERT_TRUE (parvane::test::runUntil ([&] { return toast == nullptr; }, 6000));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (elapsed, 1900u);
}

TEST (DisplayWindow, ANoticeFromAnotherThreadBecomesAToastOnTheMessageThread)
{
    DisplayWindow::installAsToastPresenter();
    std::thread worker ([] { showToastMessage ("Preset Saved"); });
    worker.join();

    DisplayWindow* shown = nullptr;
    ASSERT_TRUE (parvane::test::runUntil (
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* toast = dynamic_cast<DisplayWindow*> (juce::Desktop::getInstance().getComponent (i)))
                    if (toast->getMessage() == "Preset Saved")
                        shown = toast;
            return shown != nullptr;
        },
        2000));
    // Its shrinking starts the moment it reaches the desktop, so it may already be a step smaller
    // than its text's width (which the test above checks exactly) but never half of it yet.
    EXPECT_LE (shown->getWidth(), 15 * 12 + 80);
    EXPECT_GT (shown->getWidth(), (15 * 12 + 80) / 2);
    // The presenter is set through a static call and would outlast this test. The toast is deleted
    // by hand because the loop is not run again to let it expire.
    ToastMessage::setPresenter (nullptr);
    delete shown;
}
