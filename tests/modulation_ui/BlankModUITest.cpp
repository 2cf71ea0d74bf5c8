/*
 * Tests the chooser that turns a blank modulator into another kind, the meta modulator's editor,
 * and the hook that gives modulators their editors. The layout tests resize a component and
 * compare its children's bounds with arithmetic done here. The choice tests place the chooser
 * inside or outside a host and then read the effect's modulator list back. Each test has a JUCE
 * initialiser alive before it makes a component.
 */
#include "modulation_ui/BlankModUI.h"

#include "modulation/ModulatorList.h"
#include "modulation_ui/MetaModUI.h"
#include "modulation_ui/ModulatorEditors.h"
#include "modulation_ui/ModulatorHost.h"
#include "support/TestEffects.h"

#include <gtest/gtest.h>

namespace
{
using parvane::test::TestGainEffect;

struct GridCase
{
    int w, h;
    int size; // expected button side
};

class KindChooserGrid : public testing::TestWithParam<GridCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// Three columns and two rows, centred, sized by the tighter of the two limits.
TEST_P (KindChooserGrid, IsCentredThreeByTwo)
{
    const auto c = GetParam();
    BlankModUI chooser (new AutoMod());
    chooser.setSize (c.w, c.h);
    ASSERT_EQ (chooser.selectors.size(), 6);
    // The gaps are 4 pixels: one between two rows, two between three columns. At 242 by 140 the
    // height allows (140 - 4) / 2 = 68 and the width (242 - 8) / 3 = 78, so s is 68, x0 is (242 -
    // 212) / 2 = 15 and y0 is 0.
    const float s = std::min ((float) (c.h - 4) / 2.0f, (float) (c.w - 8) / 3.0f);
    const float x0 = ((float) c.w - (3.0f * s + 8.0f)) / 2.0f;
    const float y0 = ((float) c.h - (2.0f * s + 4.0f)) / 2.0f;
    for (int i = 0; i < 6; ++i)
    {
        const auto b = chooser.selectors[i]->getBounds();
        EXPECT_EQ (b.getWidth(), c.size) << i;
        EXPECT_EQ (b.getHeight(), c.size) << i;
        // Buttons run along the rows, so index 4 is column 1, row 1.
        EXPECT_EQ (b.getX(), (int) (x0 + (float) (i % 3) * (s + 4.0f))) << i;
        EXPECT_EQ (b.getY(), (int) (y0 + (float) (i / 3) * (s + 4.0f))) << i;
    }
    // Symmetric margins within a pixel: centred whatever the aspect.
    const auto first = chooser.selectors[0]->getBounds();
    const auto last = chooser.selectors[5]->getBounds();
    EXPECT_LE (std::abs (first.getX() - (c.w - last.getRight())), 1);
    EXPECT_LE (std::abs (first.getY() - (c.h - last.getBottom())), 1);
}

// Height is the limit in the first two cases and width in the last two: 98 by 300 gives (98 - 8) /
// 3 = 30 from the width against 148 from the height.
INSTANTIATE_TEST_SUITE_P (Aspects, KindChooserGrid,
                          testing::Values (GridCase{ 242, 140, 68 }, GridCase{ 400, 100, 48 }, GridCase{ 98, 300, 30 },
                                           GridCase{ 50, 40, 14 }));

TEST (KindChooser, ButtonsNameTheKindsAndNoneIsMidi)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BlankModUI chooser (new AutoMod());
    const char* names[] = { "meta", "adsr", "lfo", "env fol", "Seq", "Curve" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (chooser.selectors[i]->getName(), names[i]);
        EXPECT_NE (BlankModUI::kinds[i], (int) midiModulator);
    }
}

TEST (KindChooser, ButtonsBelowTwentyPixelsDrawNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    BlankModUI chooser (new AutoMod());
    // This size gives buttons of (50 - 8) / 3 = 14 pixels, under the limit of 20.
    chooser.setSize (50, 40);
    auto& b = *chooser.selectors[0];
    ASSERT_LT (b.getWidth(), 20);
    // The image starts out transparent, so a non-zero alpha afterwards can only come from
    // paintButton.
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (image);
    b.paintButton (g, true, false);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

// A stand-in for the tile row or the rack around the chooser.
class Host : public juce::Component, public ModulatorHost
{
public:
    explicit Host (InternalPlugin* p)
        : processor (p)
    {
    }
    InternalPlugin* getModulatorOwner() const override { return processor; }
    InternalPlugin* processor;
};

struct ChooseCase
{
    const char* name;
    bool inHost;
    bool inList;
    bool locked;
    int expectKind; // at position 0 afterwards
};

class KindChoice : public testing::TestWithParam<ChooseCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P (KindChoice, SetsTheKindOnlyForAListedUnlockedModulatorInAHost)
{
    // The chooser is declared before the host, so the host goes first at the end of the test and
    // detaches its child while that still exists.
    const auto c = GetParam();
    TestGainEffect p;
    auto blank = p.getModulator (0);
    blank->setTypeLocked (c.locked);
    // A fresh AutoMod is in no list, so a choice made for it must leave the effect's own position
    // 0 blank.
    BlankModUI chooser (c.inList ? blank : AutoMod::Ptr (new AutoMod()));
    Host host (&p);
    if (c.inHost)
        host.addAndMakeVisible (chooser);

    chooser.chooseKind (adsrModulator);
    // The list is asked again instead of reading blank, which need not be the object at position 0
    // once a kind is chosen.
    EXPECT_EQ (p.getModulator (0)->getModType(), c.expectKind);
}

// Each refused case breaks one of the three conditions and keeps the other two, so a failure
// points at the check that is missing.
INSTANTIATE_TEST_SUITE_P (Cases, KindChoice,
                          testing::Values (ChooseCase{ "InHost", true, true, false, adsrModulator },
                                           ChooseCase{ "OutsideAnyHost", false, true, false, blankModulator },
                                           ChooseCase{ "ModulatorLeftTheList", true, false, false, blankModulator },
                                           ChooseCase{ "TypeLocked", true, true, true, blankModulator }),
                          [] (const testing::TestParamInfo<ChooseCase>& info)
                          { return std::string (info.param.name); });

TEST (MetaEditor, KnobStaysCentredAndSixtySquare)
{
    juce::ScopedJuceInitialiser_GUI gui;
    AutoMod::Ptr meta (new MetaMod());
    MetaModUI editor (meta);
    // The width is read before any setSize here, so it is the one the editor gives itself.
    EXPECT_EQ (editor.getWidth(), 400);
    EXPECT_EQ (editor.knob.getParameter(), dynamic_cast<MetaMod*> (meta.get())->metaParam);
    for (auto size : { juce::Point<int> (400, 400), juce::Point<int> (250, 120), juce::Point<int> (61, 61) })
    {
        // Halving is integer division: 250 by 120 puts the knob at (95, 30), and 61 by 61 puts it
        // at (0, 0).
        editor.setSize (size.x, size.y);
        EXPECT_EQ (editor.knob.getBounds(), juce::Rectangle<int> (size.x / 2 - 30, size.y / 2 - 30, 60, 60));
    }
}

// Each kind gets its own editor once the makers are installed.
TEST (ModulatorEditorsMaker, GivesEachBuiltKindItsEditor)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The makers have to be installed before createEditor is called below.
    ModulatorEditors::install();
    for (int kind : { (int) blankModulator, (int) lfoModulator, (int) metaModulator })
    {
        auto m = ModulatorList::makeModulator (kind);
        auto editor = m->createEditor();
        ASSERT_NE (editor, nullptr);
        const bool own =
            dynamic_cast<BlankModUI*> (editor.get()) != nullptr || dynamic_cast<AutoModUI*> (editor.get()) != nullptr;
        EXPECT_TRUE (own) << kind;
    }
}
} // namespace
