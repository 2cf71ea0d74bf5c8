#pragma once

#include "widgets/ColorShiftingComponent.h"
#include "widgets/ImageBox.h"

#include <memory>

class API_Adaptor;
class MySharedData;

// The "NEWS" page of the account panel: one card per entry of the service's news, each with a
// picture, a headline, a body text and, when the entry names one, an action button. An action
// address ending in ".zip" installs a content pack; any other opens in the web browser. Addresses
// come from the service and are used only when they are plain http or https addresses; anything
// else is refused with a notice.
//
// Message thread; the news request runs on the page's own client.
class NewsList : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    class NewsItem : public ColorShiftingComponent, public juce::Button::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree entry);
        ~NewsItem() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

        // Where paint puts the headline and the body.
        juce::Rectangle<int> getHeadlineArea() const;
        juce::Rectangle<int> getBodyArea() const;

        juce::ValueTree entry;
        ImageBox picture;
        juce::TextButton actionButton;

    private:
        std::shared_ptr<MySharedData> shared;
    };

    NewsList();
    ~NewsList() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The platform the news request names: the one running.
    static juce::String platformName();

    const juce::OwnedArray<NewsItem>& getItems() const noexcept { return items; }
    API_Adaptor& getClient() noexcept { return *adaptor; }

    // Rebuilds the cards from a news reply tree (its children, in order).
    void showNews (const juce::ValueTree& news);

private:
    std::unique_ptr<API_Adaptor> adaptor;
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
