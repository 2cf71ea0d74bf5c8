#include "base/ToastMessage.h"

#include "base/ThreadChecks.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace
{
struct ToastState
{
    std::mutex lock;
    ToastMessage::Presenter presenter;
    juce::StringArray recent;
};

ToastState& state()
{
    static ToastState instance;
    return instance;
}
} // namespace

void ToastMessage::show (const juce::String& text)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    Presenter presenter;
    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        s.recent.add (text);
        if (s.recent.size() > historySize)
            s.recent.removeRange (0, s.recent.size() - historySize);
        presenter = s.presenter;
    }

    if (presenter)
        presenter (text);
}

void ToastMessage::setPresenter (Presenter presenter)
{
    PARVANE_ASSERT_MESSAGE_THREAD();
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.presenter = std::move (presenter);
}

juce::StringArray ToastMessage::getRecentTexts()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    return s.recent;
}

void ToastMessage::clearRecentTexts()
{
    auto& s = state();
    const std::lock_guard<std::mutex> guard (s.lock);
    s.recent.clear();
}

void showToastMessage (const juce::String& text)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        ToastMessage::show (text);
        return;
    }

    // Posted rather than shown under the message manager's lock: a worker whose owner is stopping
    // it on the message thread would otherwise wait for that lock until the stop gave up.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([text] { ToastMessage::show (text); });
}
