/*
 * Shows one of three pages in a viewport, chosen from a column of tabs. A click stores the row in
 * sections.selected and sends a change message; the callback then runs resized, which is where the
 * page is swapped, sized and centred. The profile page reports its changes to the same callback,
 * so the layout follows those too.
 */
#include "content_ui/AccountUI.h"

#include "context/MySharedData.h"

namespace
{
constexpr int panelColourId = 10000;
constexpr int accentColourId = 10005;
constexpr int foregroundColourId = 10006;
constexpr int fillColourId = 10020;
} // namespace

int AccountUI::SectionSelector::sectionAt (int y) const
{
    // Integer division can leave spare pixels below the third row: at height 352 a row is 117, and
    // y = 351 gives 3, which is limited to 2. Below height 3 the row height is 0, and the check
    // avoids dividing by it.
    const auto rowHeight = getHeight() / 3;
    return rowHeight > 0 ? juce::jlimit (0, 2, y / rowHeight) : 0;
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& event)
{
    selected = sectionAt (event.getPosition().getY());
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    g.setFont (17.0f);
    const auto r = getHeight() / 3;
    for (int i = 0; i < 3; ++i)
    {
        if (i == selected)
        {
            g.setColour (findColour (fillColourId).withAlpha (0.5f));
            g.fillRect (4, i * r, getWidth(), r);
            g.setColour (findColour (accentColourId));
            g.drawLine (4.0f, (float) (i * r), 4.0f, (float) (i * r + r), 10.0f);
        }
        else
        {
            g.setColour (findColour (foregroundColourId));
        }
        g.drawText (names[i], juce::Rectangle<int> (24, i * r, getWidth(), r), juce::Justification::centredLeft, true);
    }
}

AccountUI::AccountUI (InternalPlugin* processor)
    : shared (MySharedData::getInstance())
    , plugin (processor)
{
    addAndMakeVisible (sections);

    profilePage = std::make_unique<UserProfileLayout>();
    profilePage->addChangeListener (this);
    newsPage = std::make_unique<NewsList>();
    updatesPage = std::make_unique<UpdatePanel> (shared->getUserData());
    // The selected index is used for both this array and SectionSelector::names, so the two must
    // keep the same order.
    pages.add (profilePage.get(), newsPage.get(), updatesPage.get());

    // A page that was never shown has no size, so that the first layout gives it the viewport's.
    newsPage->setSize (0, 0);
    updatesPage->setSize (0, 0);

    addAndMakeVisible (viewport);
    viewport.setScrollBarsShown (true, false, false, false);
    sections.addChangeListener (this);

    setSize (640, 422);
    resized();
}

AccountUI::~AccountUI()
{
    sections.removeChangeListener (this);
    profilePage->removeChangeListener (this);
    // Members are destroyed in reverse order, the pages before the viewport, so the viewport lets
    // go of its page first.
    viewport.setViewedComponent (nullptr, false);
}

void AccountUI::resized()
{
    sections.setBounds (20, 50, 200, getHeight() - 70);
    viewport.setBounds (250, 40, getWidth() - 260, getHeight() - 50);

    auto* page = pages[sections.selected];
    if (viewport.getViewedComponent() != page)
        viewport.setViewedComponent (page, false);

    const auto vw = viewport.getWidth();
    const auto vh = viewport.getHeight();
    // A page that already has a size keeps it and is centred along each axis where it is smaller:
    // in a viewport 380 wide, a page 300 wide goes to x = 40.
    if (page->getWidth() == 0 || page->getHeight() == 0)
        page->setBounds (0, 0, vw, vh);
    else
        page->setTopLeftPosition (page->getWidth() < vw ? (vw - page->getWidth()) / 2 : 0,
                                  page->getHeight() < vh ? (vh - page->getHeight()) / 2 : 0);

    for (auto* each : pages)
        each->setVisible (each == page);
}

void AccountUI::paint (juce::Graphics& g)
{
    shiftColours();
    g.fillAll (findColour (panelColourId));
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    sections.repaint();
}
