#pragma once

#include "content_ui/NewsList.h"
#include "content_ui/UpdatePanel.h"
#include "content_ui/UserProfileLayout.h"
#include "widgets/ColorShiftingComponent.h"

#include <memory>

class InternalPlugin;
class MySharedData;

// The account panel: a column of section tabs ("MY ACCOUNT", "NEWS", "GET UPDATES") and a scrolling
// view of the selected section's page. The panel owns its three pages and they go with it: their
// clients, account-tree listeners and timers end when the panel closes.
//
// Message thread.
class AccountUI : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    class SectionSelector : public juce::Component, public juce::ChangeBroadcaster
    {
    public:
        static constexpr const char* names[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };

        void mouseDown (const juce::MouseEvent& event) override;
        void paint (juce::Graphics& g) override;
        // The section a click at this height selects.
        int sectionAt (int y) const;

        int selected = 0;
    };

    explicit AccountUI (InternalPlugin* plugin);
    ~AccountUI() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    SectionSelector& getSections() noexcept { return sections; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    UserProfileLayout& getProfilePage() noexcept { return *profilePage; }
    NewsList& getNewsPage() noexcept { return *newsPage; }
    UpdatePanel& getUpdatesPage() noexcept { return *updatesPage; }
    juce::Component* getPage (int section) const { return pages[section]; }

private:
    juce::Array<juce::Component*> pages;
    juce::Viewport viewport;
    SectionSelector sections;
    std::shared_ptr<MySharedData> shared;
    InternalPlugin* plugin = nullptr;
    std::unique_ptr<UserProfileLayout> profilePage;
    std::unique_ptr<NewsList> newsPage;
    std::unique_ptr<UpdatePanel> updatesPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
