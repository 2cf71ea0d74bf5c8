/*
 * Checks the parts of StyleSheet that sit behind the drawing: how one seed colour expands into a
 * palette, how the palette is published under colour identifiers, which typefaces are served, how
 * small text comes out, and what is logged. Palette tests work out expected colours on their own
 * or compare with buildPalette. Some typeface tests depend on how many sheets are alive, because
 * living sheets share one record of faces; two of them therefore take the process's default sheet
 * away first. The logger test replaces the process-wide logger and leaves none installed.
 */
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace
{
const juce::Colour goldenrod (0xffdaa520);

// The accent, built independently: the seed's complementary hue, saturation kept in 0.5..1,
// brightness 0.8, a touch of goldenrod.
juce::Colour expectedAccent (juce::Colour seed)
{
    // Half a turn round the colour wheel, wrapped into 0..1: hue 0.75 gives 1.25 and then 0.25.
    const float hue = std::fmod (seed.getHue() + 0.5f, 1.0f);
    // A grey seed has saturation 0 and would give a grey accent; the lower limit lifts it to 0.5.
    const float saturation = juce::jlimit (0.5f, 1.0f, seed.getSaturation());
    return juce::Colour::fromHSV (hue, saturation, 0.8f, 1.0f).interpolatedWith (goldenrod, 0.15f);
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance);
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance);
}

struct SeedCase
{
    const char* name;
    juce::Colour seed;
    bool isBright;
};

class PaletteTable : public testing::TestWithParam<SeedCase>
{
};

TEST_P (PaletteTable, ExpandsTheSeed)
{
    const auto& param = GetParam();
    const auto p = StyleSheet::buildPalette (param.seed);
    const float brightness = param.seed.getBrightness();

    EXPECT_EQ (p[0], param.seed.withAlpha (1.0f));
    EXPECT_EQ (p[1], param.seed.withAlpha (1.0f));

    // The branch shows in the base background and in how the deepest background relates to it.
    if (param.isBright)
    {
        // Bright seeds are pulled towards the middle: brightness 1.0 gives 0.5 * 0.33 + 0.5 =
        // 0.665, and slot 3 is 0.3 of that, about 0.2.
        EXPECT_NEAR (p[2].getBrightness(), (brightness - 0.5f) * 0.33f + 0.5f, 0.01f);
        EXPECT_NEAR (p[3].getBrightness(), p[2].getBrightness() * 0.3f, 0.01f);
        EXPECT_LT (p[4].getBrightness(), p[2].getBrightness());
    }
    else
    {
        // Dark seeds are squeezed and lifted off black: 0.33 gives 0.099 + 0.1 = 0.199, and slot 3
        // is that over 1.25, about 0.16. Slot 4 is lighter than slot 2 here, the reverse of the
        // bright branch.
        EXPECT_NEAR (p[2].getBrightness(), brightness * 0.3f + 0.1f, 0.01f);
        EXPECT_NEAR (p[3].getBrightness(), p[2].getBrightness() / 1.25f, 0.01f);
        EXPECT_GT (p[4].getBrightness(), p[2].getBrightness());
        EXPECT_GT (p[6].getBrightness(), p[5].getBrightness());
    }

    // Text is nearly white, slightly see-through; the accent opposes the seed.
    EXPECT_NEAR (p[8].getFloatAlpha(), 0.9f, 0.01f);
    EXPECT_GT (p[8].getPerceivedBrightness(), 0.85f);
    expectColourNear (p[7], expectedAccent (param.seed));
    EXPECT_EQ (p[9], p[8]);
    EXPECT_EQ (p[13], p[8]);
    EXPECT_EQ (p[14], p[5]);
    EXPECT_EQ (p[11], p[8].interpolatedWith (p[7], 0.5f));

    // The seed's alpha plays no part.
    EXPECT_EQ (StyleSheet::buildPalette (param.seed.withAlpha (0.2f)), p);
}

// The first two seeds sit either side of the branch: the largest channel of one is 0x80 = 128, so
// 128 / 255 = 0.502, against 0x7d = 125 and 0.490 for the other.
INSTANTIATE_TEST_SUITE_P (
    Seeds, PaletteTable,
    testing::Values (SeedCase{ "BrightnessOneHalf", juce::Colour (0xff408060), true }, // 128 / 255
                     SeedCase{ "BrightnessJustBelowOneHalf", juce::Colour (0xff3f7d5f), false },
                     SeedCase{ "Aquamarine", juce::Colour (0xff7fffd4).withBrightness (0.33f), false },
                     SeedCase{ "SkyBlueStart", juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f),
                               false },
                     SeedCase{ "BrightYellow", juce::Colour (0xffffff00), true },
                     SeedCase{ "WhiteOpaque", juce::Colour (0xffffffff), true }),
    [] (const testing::TestParamInfo<SeedCase>& info) { return std::string (info.param.name); });
} // namespace

TEST (StyleSheetPalette, GreySeedGivesAGreyPaletteAndAComplementaryAccent)
{
    // Grey has saturation 0 and hue 0, so the accent ends up at hue 0.5 and saturation 0.5; slot 7
    // is left out of the list because it is that accent.
    const auto p = StyleSheet::buildPalette (juce::Colour (0xff606060));
    for (const int slot : { 1, 2, 3, 4, 5, 6, 8 })
        EXPECT_EQ (p[(size_t) slot].getSaturation(), 0.0f) << "slot " << slot;
    expectColourNear (p[7], juce::Colour::fromHSV (0.5f, 0.5f, 0.8f, 1.0f).interpolatedWith (goldenrod, 0.15f));
}

TEST (StyleSheetPalette, EveryColourWaitsForTheFirstSeed)
{
    for (const auto& colour : StyleSheet::Palette())
        EXPECT_EQ (colour, juce::Colours::transparentBlack);
}

TEST (StyleSheet, PublishesThePaletteUnderItsIdentifiers)
{
    StyleSheet sheet;
    const auto seed = juce::Colour (0xff4682b4).withBrightness (0.1f);
    sheet.setSeedColour (seed);
    const auto& p = sheet.getPalette();
    EXPECT_EQ (p, StyleSheet::buildPalette (seed));

    // A component without colours of its own reads the look and feel's.
    juce::Component component;
    component.setLookAndFeel (&sheet);
    EXPECT_EQ (component.findColour (StyleSheet::foregroundColourId), p[8]);
    component.setLookAndFeel (nullptr);

    const std::pair<int, size_t> published[] = { { 10000, 2 },  { 10001, 4 }, { 10002, 6 },  { 10005, 7 },
                                                 { 10006, 8 },  { 10007, 9 }, { 10008, 10 }, { 10009, 11 },
                                                 { 10010, 12 }, { 10020, 5 }, { 10021, 1 },  { 10034, 3 } };
    for (const auto& [id, slot] : published)
        EXPECT_EQ (sheet.findColour (id), p[slot]) << id;
    // These are not plain slots: the first two are derived from slots 4 and 10, and the next two
    // are expected as fixed colours, not taken from the palette.
    EXPECT_EQ (sheet.findColour (10017), p[4].darker (0.4f));
    EXPECT_EQ (sheet.findColour (10031), p[10].withAlpha (0.15f));
    EXPECT_EQ (sheet.findColour (10028), juce::Colour (0xffffff00));
    EXPECT_EQ (sheet.findColour (10029), juce::Colour (0xffadd8e6));

    // Asked with isColourSpecified because findColour would answer with a fallback colour for an
    // identifier nobody set.
    for (const int unused : { 10003, 10004, 10011, 10012, 10013, 10014, 10015, 10016, 10018, 10019, 10022 })
        EXPECT_FALSE (sheet.isColourSpecified (unused)) << unused;

    // The stock widgets follow the palette.
    EXPECT_EQ (sheet.findColour (juce::PopupMenu::backgroundColourId), p[3].withAlpha (0.99f));
    EXPECT_EQ (sheet.findColour (juce::ComboBox::arrowColourId), p[5]);
    EXPECT_EQ (sheet.findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (sheet.findColour (juce::TreeView::oddItemsColourId), p[4].withRotatedHue (0.02f));
    EXPECT_EQ (sheet.findColour (juce::Slider::textBoxTextColourId), p[8].darker (0.4f).withAlpha (0.85f));
    EXPECT_EQ (sheet.findColour (juce::HyperlinkButton::textColourId), sheet.findColour (10023));
    EXPECT_EQ (sheet.findColour (juce::ResizableWindow::backgroundColourId), p[5]);
}

// Guards against colours that build on the previous ones: red in between moves the palette away,
// and the first seed has to bring back identical values. Anything that darkened or blended a
// current colour in place would drift here.
TEST (StyleSheet, SeedingTwiceWithOneColourGivesTheSameColours)
{
    StyleSheet sheet;
    const auto seed = juce::Colour (0xffdda0dd).withBrightness (0.1f).withSaturation (0.6f);
    const int ids[] = { 10000,
                        10001,
                        10002,
                        10005,
                        10006,
                        10017,
                        10020,
                        10021,
                        10023,
                        10031,
                        10032,
                        10034,
                        juce::PopupMenu::backgroundColourId,
                        juce::Slider::thumbColourId,
                        juce::TextEditor::focusedOutlineColourId,
                        juce::TabbedButtonBar::frontOutlineColourId };

    sheet.setSeedColour (seed);
    std::vector<juce::Colour> first;
    for (const int id : ids)
        first.push_back (sheet.findColour (id));
    const auto firstIconFill = sheet.icons[StyleSheet::pauseIcon].getFill().colour;

    sheet.setSeedColour (juce::Colours::red);
    sheet.setSeedColour (seed);
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ (sheet.findColour (ids[i]), first[i]) << ids[i];
    EXPECT_EQ (sheet.icons[StyleSheet::pauseIcon].getFill().colour, firstIconFill);
}

// ----- Typefaces -----------------------------------------------------------------------------------

TEST (StyleSheetTypefaces, EveryRequestGetsOneOfTheTwoEmbeddedFaces)
{
    StyleSheet sheet;
    const auto regular = sheet.getTypefaceForFont (juce::Font (14.0f));
    // The requested name and height make no difference; the style alone decides. "Oblique" counts
    // as italic, and bold gets the regular face, as the checks below show.
    const auto italic = sheet.getTypefaceForFont (juce::Font ("Any Name", "Oblique", 11.0f));
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (italic, nullptr);
    EXPECT_NE (regular, italic);
    EXPECT_TRUE (regular->getName().contains ("Poppins"));
    EXPECT_TRUE (italic->getName().contains ("Poppins"));

    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font ("Courier", 30.0f, juce::Font::bold)), regular);
    EXPECT_EQ (sheet.getTypefaceForFont (juce::Font (9.0f, juce::Font::italic)), italic);
}

TEST (StyleSheetTypefaces, StyleSheetsAliveTogetherShareTheirFaces)
{
    StyleSheet first;
    StyleSheet second;
    // Compares pointers: the two sheets have to hand out the same face object, not two loaded
    // copies.
    EXPECT_EQ (first.getTypefaceForFont (juce::Font (12.0f)), second.getTypefaceForFont (juce::Font (12.0f)));
    EXPECT_EQ (first.getTypefaceForFont (juce::Font (12.0f, juce::Font::italic)),
               second.getTypefaceForFont (juce::Font (12.0f, juce::Font::italic)));
}

// ----- Small text ----------------------------------------------------------------------------------

namespace
{
struct DotCase
{
    float height; // font height in the component's own pixels
    bool italic;
    float scale; // pixels of the display per component pixel
};

class LetterIDot : public testing::TestWithParam<DotCase>
{
};

// The ink of each pixel row of a picture of one letter, top to bottom: the row's darkest pixel, 0..1.
std::vector<float> rowInk (const juce::Image& picture)
{
    // The letter is drawn in white on transparent, so alpha is its ink. Taking the strongest pixel
    // of a row ignores how wide the stem or dot is.
    std::vector<float> rows ((size_t) picture.getHeight(), 0.0f);
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            rows[(size_t) y] = std::max (rows[(size_t) y], picture.getPixelAt (x, y).getFloatAlpha());
    return rows;
}
} // namespace

// The letter "i" at the heights of knob labels, header buttons and menu items, upright and italic,
// at whole and fractional positions, on a plain and on a 2x display. Going up from the baseline,
// the stem's rows end in a row with next to no ink, and above that lie the dot's own pixels: the
// dot neither blurs into the stem (reading "l") nor goes missing.
TEST_P (LetterIDot, TheDotStandsApartFromTheStem)
{
    const auto& c = GetParam();
    StyleSheet sheet;
    const auto face = sheet.getTypefaceForFont (juce::Font (c.height, c.italic ? juce::Font::italic : 0));
    const auto font = juce::Font (face).withHeight (c.height);
    const int size = (int) std::ceil (2.0f * c.height * c.scale);

    for (const float x : { 2.0f, 2.25f, 2.5f, 2.75f })
        for (const float baseline : { c.height, c.height + 0.4f })
        {
            juce::Image picture (juce::Image::ARGB, size, size, true);
            {
                juce::Graphics g (picture);
                // Scaling the context and not the font imitates a 2x display: the font keeps its
                // height of, say, 9 and is drawn 18 pixels high.
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.setColour (juce::Colours::white);
                juce::GlyphArrangement glyphs;
                glyphs.addLineOfText (font, "i", x, baseline);
                glyphs.draw (g);
            }
            const auto ink = rowInk (picture);
            // The last row above the baseline: 9.4 at 2x is 18.8, rounded to 19, so the walk
            // starts at row 18.
            int row = (int) std::round (baseline * c.scale) - 1;
            while (row >= 0 && ink[(size_t) row] > 0.2f) // the stem
                --row;
            // The first row without stem ink. From here the walk passes faint rows until one with
            // at least half ink, taken as the dot; -1 means the top was reached.
            const int gap = row;
            while (row >= 0 && ink[(size_t) row] < 0.5f)
                --row;
            EXPECT_GE (gap, 0) << "no row above the stem";
            // Fatal, because the gap is used as an index next. The walk moves upwards from the
            // gap, so a row of 0 or more means the gap is a valid index too.
            ASSERT_GE (row, 0) << "height " << c.height << " italic " << c.italic << " scale " << c.scale << " x " << x
                               << ": no dot above the stem";
            // The distance allowed below grows with size: height 9 at 1x gives ceil (0.9) + 1 = 2
            // rows, 14 at 2x gives ceil (2.8) + 1 = 4.
            EXPECT_LT (ink[(size_t) gap], 0.2f);
            // The dot is close above the stem, not some other mark.
            EXPECT_LE (gap - row, (int) std::ceil (0.1f * c.height * c.scale) + 1);
        }
}

INSTANTIATE_TEST_SUITE_P (
    Sizes, LetterIDot,
    testing::Values (DotCase{ 9.0f, false, 1.0f }, DotCase{ 10.0f, false, 1.0f }, DotCase{ 11.0f, false, 1.0f },
                     DotCase{ 12.0f, false, 1.0f }, DotCase{ 13.0f, false, 1.0f }, DotCase{ 14.0f, false, 1.0f },
                     DotCase{ 9.0f, true, 1.0f }, DotCase{ 10.0f, true, 1.0f }, DotCase{ 11.0f, true, 1.0f },
                     DotCase{ 12.0f, true, 1.0f }, DotCase{ 13.0f, true, 1.0f }, DotCase{ 14.0f, true, 1.0f },
                     DotCase{ 9.0f, false, 2.0f }, DotCase{ 12.0f, false, 2.0f }, DotCase{ 14.0f, false, 2.0f },
                     DotCase{ 9.0f, true, 2.0f }, DotCase{ 12.0f, true, 2.0f }, DotCase{ 14.0f, true, 2.0f }),
    [] (const auto& info)
    {
        // Gives names such as 9UprightAt1x. The casts drop fractions, so heights 9 and 9.5 would
        // clash.
        const auto& c = info.param;
        return std::to_string ((int) c.height) + (c.italic ? "Italic" : "Upright") + "At" +
               std::to_string ((int) c.scale) + "x";
    });

namespace
{
// Takes the process's default look and feel out of the way when it is a StyleSheet (it holds the
// shared faces until shutdown), and puts a fresh one back afterwards.
class WithoutDefaultStyleSheet
{
public:
    WithoutDefaultStyleSheet()
    {
        if (auto* installed = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        {
            // The default is cleared before the delete, so the framework is not left with a
            // pointer to a dead object. The delete requires that the sheet was made with new and
            // has no other owner.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            delete installed;
            hadOne = true;
        }
    }

    ~WithoutDefaultStyleSheet()
    {
        // The replacement starts from its constructor's colours; a seed given to the removed sheet
        // is not carried over.
        if (hadOne)
            juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());
    }

private:
    bool hadOne = false;
};
} // namespace

TEST (StyleSheetTypefaces, TheFacesAreLoadedAgainAfterTheLastStyleSheetHasGone)
{
    const WithoutDefaultStyleSheet noDefault;

    std::weak_ptr<StyleSheet::Typefaces> old;
    {
        StyleSheet sheet;
        // The weak pointer watches the record without keeping it alive. The temporary shared
        // pointer ends with this statement, so the sheet is what holds the faces until the block
        // closes.
        old = StyleSheet::getSharedTypefaces();
        EXPECT_FALSE (old.expired());
    }
    EXPECT_TRUE (old.expired()) << "no StyleSheet holds the faces any more";

    StyleSheet again;
    const auto record = StyleSheet::getSharedTypefaces();
    ASSERT_NE (record, nullptr);
    ASSERT_NE (record->regular, nullptr);
    EXPECT_EQ (again.getTypefaceForFont (juce::Font (12.0f)), record->regular);
}

// The faces may be asked for on many threads at once; they are loaded once, and the style sheets
// built afterwards (on the message thread, as JUCE's look and feel wants) share that record.
TEST (StyleSheetTypefaces, FacesAskedForOnManyThreadsAtOnceAreOneRecord)
{
    const WithoutDefaultStyleSheet noDefault;

    constexpr int threadCount = 8;
    // ready and go form a starting gate: threads count themselves in and spin, and go is set once
    // all eight have arrived, so that their calls overlap as closely as possible.
    std::atomic<int> ready{ 0 };
    std::atomic<bool> go{ false };
    // Sized up front, so each thread writes to a slot of its own and needs no lock; the joins come
    // before any slot is read.
    std::vector<std::shared_ptr<StyleSheet::Typefaces>> records (threadCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back (
            [&, i]
            {
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                records[(size_t) i] = StyleSheet::getSharedTypefaces();
            });
    while (ready.load() < threadCount)
        std::this_thread::yield();
    go = true;
    for (auto& t : threads)
        t.join();

    for (const auto& record : records)
        EXPECT_EQ (record, records.front());
    ASSERT_NE (records.front(), nullptr);
    EXPECT_NE (records.front()->regular, nullptr);

    std::vector<std::unique_ptr<StyleSheet>> sheets;
    for (int i = 0; i < 2; ++i)
        sheets.push_back (std::make_unique<StyleSheet>());
    EXPECT_EQ (StyleSheet::getSharedTypefaces(), records.front());
    // Eight references in records plus one in each of the two sheets make 10. A default StyleSheet
    // still alive would add one more, which is why it is taken away first.
    EXPECT_EQ (records.front().use_count(), threadCount + 2);
}

namespace
{
class CapturingLogger : public juce::Logger
{
public:
    juce::StringArray lines;

private:
    void logMessage (const juce::String& message) override { lines.add (message); }
};
} // namespace

TEST (StyleSheet, ReportsItsBirthAndEverySeed)
{
    CapturingLogger logger;
    // The logger is installed as a bare pointer without handing over ownership, so it has to be
    // uninstalled before it goes out of scope.
    juce::Logger::setCurrentLogger (&logger);
    {
        StyleSheet sheet;
        sheet.setSeedColour (juce::Colour (0x80123456));
    }
    juce::Logger::setCurrentLogger (nullptr);

    const auto startSeed = juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
    // The constructor reports itself and then its own start seed, so three lines come from it and
    // two from setSeedColour. The seed is logged with its alpha of 80, although the palette
    // ignores it.
    const juce::StringArray expected{ " ::::::: StyleSheet()", "COLOR " + startSeed.toString(), "PALETTE BUILT",
                                      "COLOR 80123456", "PALETTE BUILT" };
    EXPECT_EQ (logger.lines, expected);
}
