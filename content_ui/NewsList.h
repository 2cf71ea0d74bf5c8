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
// A reply may name any number of entries: the page shows the first maxCards, and the cards fetch
// their pictures through one fetcher of the page, a few at a time.
//
// Message thread; the news request runs on the page's own client.
class NewsList : public ColorShiftingComponent, public juce::ChangeListener
{
public:
    class NewsItem : public ColorShiftingComponent, public juce::Button::Listener
    {
    public:
        // The fetcher must outlive the card.
        NewsItem (juce::ValueTree entry, PictureFetcher& pictures);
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

    // Rebuilds the cards from a news reply tree (its first maxCards children, in order).
    void showNews (const juce::ValueTree& news);

    static constexpr int maxCards = 50;

    PictureFetcher& getPictureFetcher() noexcept { return pictures; }

private:
    std::unique_ptr<API_Adaptor> adaptor;
    PictureFetcher pictures; // before the cards, which use it until they go
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
