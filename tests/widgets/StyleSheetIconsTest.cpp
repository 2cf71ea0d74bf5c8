/*
 * Checks the icon table that a StyleSheet builds: its size, its outlines and their boxes, and
 * which fills follow the seed colour. All tests but the last group read paths and fills straight
 * from the sheet's icons; that group paints an icon enlarged and samples single pixels. Each test
 * makes a sheet of its own, so seeding in one cannot affect another. Icons are addressed by index
 * or by StyleSheet's constants, so the order of the table matters here.
 */
#include "widgets/StyleSheet.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
bool sameFill (const juce::FillType& a, const juce::FillType& b)
{
    // The kinds have to match before a gradient is dereferenced, since a plain fill has none. For
    // gradients, the fill's opacity and transform are not compared.
    if (a.isGradient() != b.isGradient())
        return false;
    if (a.isGradient())
        return *a.gradient == *b.gradient;
    return a.colour == b.colour;
}

bool hasVertexNear (const juce::Path& path, juce::Point<float> point)
{
    // x1, y1 is the target of a move or line, but the first control point of a curve, so this
    // finds the corners of straight outlines. A closing element carries no point and is skipped.
    for (juce::Path::Iterator it (path); it.next();)
        if (it.elementType != juce::Path::Iterator::closePath &&
            juce::Point<float> (it.x1, it.y1).getDistanceFrom (point) < 0.01f)
            return true;
    return false;
}
} // namespace

TEST (StyleSheetIcons, AllIconsAreDrawn)
{
    StyleSheet sheet;
    EXPECT_EQ (sheet.icons.size(), 102u);
    for (size_t i = 0; i < sheet.icons.size(); ++i)
        EXPECT_FALSE (sheet.icons[i].getPath().isEmpty()) << "icon " << i;
}

TEST (StyleSheetIcons, OnlyThePaletteIconsFollowANewSeed)
{
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff7fffd4).withBrightness (0.33f));
    // Holds copies of the fills, gradients included, because the sheet's own icons are recoloured
    // by the second seed.
    std::vector<std::pair<juce::FillType, juce::FillType>> before;
    for (const auto& icon : sheet.icons)
        before.emplace_back (icon.getFill(), icon.getStrokeFill());

    sheet.setSeedColour (juce::Colour (0xff6b8e23).withBrightness (0.9f));

    // Checked both ways: a listed icon has to change its fill or stroke, and an unlisted one must
    // keep both. An icon that starts to use the palette needs its index here.
    const std::set<int> followers = { 9, 21, 24, 26, 29, 31, 33, 36, 38, 40, 61, 95, 96, 97, 98, 99, 100, 101 };
    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        const auto& icon = sheet.icons[(size_t) i];
        const bool changed = !sameFill (icon.getFill(), before[(size_t) i].first) ||
                             !sameFill (icon.getStrokeFill(), before[(size_t) i].second);
        EXPECT_EQ (changed, followers.count (i) == 1) << "icon " << i;
    }
    EXPECT_EQ (sheet.icons[StyleSheet::rampIcon].getFill().colour, sheet.findColour (StyleSheet::fillColourId));
}

TEST (StyleSheetIcons, TrayIconsPointTowardsTheirTray)
{
    StyleSheet sheet;
    // Pointing right: the arrow runs from the left edge to its tip at x 7, the tray stands at x 10.
    const auto& right = sheet.icons[StyleSheet::trayRightIcon].getPath();
    EXPECT_TRUE (hasVertexNear (right, { 7.0f, 5.0f }));
    EXPECT_TRUE (hasVertexNear (right, { 10.0f, 0.0f }));
    EXPECT_TRUE (hasVertexNear (right, { 10.0f, 10.0f }));
    // The same shape mirrored in a box 10 wide, x becoming 10 - x: the tip moves from 7 to 3 and
    // the tray from 10 to 0.
    const auto& left = sheet.icons[StyleSheet::trayLeftIcon].getPath();
    EXPECT_TRUE (hasVertexNear (left, { 3.0f, 5.0f }));
    EXPECT_TRUE (hasVertexNear (left, { 0.0f, 0.0f }));
    EXPECT_TRUE (hasVertexNear (left, { 0.0f, 10.0f }));
}

TEST (StyleSheetIcons, FilterResponsesFadeOutAtBothEnds)
{
    StyleSheet sheet;
    // Relies on the filter icons having consecutive constants from lowPassIcon to peakIcon.
    for (int i = StyleSheet::lowPassIcon; i <= StyleSheet::peakIcon; ++i)
    {
        const auto fill = sheet.icons[(size_t) i].getFill();
        ASSERT_TRUE (fill.isGradient()) << "icon " << i;
        const auto& gradient = *fill.gradient;
        EXPECT_EQ (gradient.getColourAtPosition (0.0).getAlpha(), 0) << "icon " << i;
        EXPECT_EQ (gradient.getColourAtPosition (1.0).getAlpha(), 0) << "icon " << i;
        const auto middle = gradient.getColourAtPosition (0.5);
        const auto text = sheet.getPalette()[8];
        EXPECT_NEAR (middle.getAlpha(), text.getAlpha(), 1) << "icon " << i;
        EXPECT_NEAR (middle.getRed(), text.getRed(), 3) << "icon " << i;
        EXPECT_NEAR (middle.getBlue(), text.getBlue(), 3) << "icon " << i;
        const auto bounds = sheet.icons[(size_t) i].getPath().getBounds();
        EXPECT_NEAR (bounds.getWidth(), 40.0f, 0.01f) << "icon " << i;
    }
}

namespace
{
struct BoxCase
{
    int icon;
    juce::Rectangle<float> box;
};

class IconBoxes : public testing::TestWithParam<BoxCase>
{
};

TEST_P (IconBoxes, FillTheirOwnBox)
{
    StyleSheet sheet;
    const auto [icon, box] = GetParam();
    // Users scale an icon by its drawable's bounds, which are its path's bounds.
    const auto bounds = sheet.icons[(size_t) icon].getPath().getBounds();
    EXPECT_NEAR (bounds.getX(), box.getX(), 0.05f);
    EXPECT_NEAR (bounds.getY(), box.getY(), 0.05f);
    EXPECT_NEAR (bounds.getWidth(), box.getWidth(), 0.05f);
    EXPECT_NEAR (bounds.getHeight(), box.getHeight(), 0.05f);
}

// A box need not start at zero: the sine runs from y -12 to 12, centred on y 0, hence its height
// of 24.
INSTANTIATE_TEST_SUITE_P (Icons, IconBoxes,
                          testing::Values (BoxCase{ StyleSheet::playIcon, { 0.0f, 0.0f, 35.0f, 40.0f } },
                                           BoxCase{ StyleSheet::recordIcon, { 0.0f, 0.0f, 20.0f, 20.0f } },
                                           BoxCase{ StyleSheet::bigCircleIcon, { 0.0f, 0.0f, 45.0f, 45.0f } },
                                           BoxCase{ StyleSheet::stopIcon, { 0.0f, 0.0f, 16.0f, 16.0f } },
                                           BoxCase{ StyleSheet::sineIcon, { 0.0f, -12.0f, 20.0f, 24.0f } },
                                           BoxCase{ StyleSheet::noiseIcon, { 0.0f, 0.0f, 200.0f, 100.0f } }));
} // namespace

namespace
{
// An icon drawn at four pixels per unit, as its own users scale it, and a point in its own units
// that must stay clear (a hole its inner lines cut) next to one that must be painted.
struct DetailCase
{
    const char* name;
    int icon;
    juce::Point<float> clear;
    juce::Point<float> painted;
};

class IconDetails : public testing::TestWithParam<DetailCase>
{
};

TEST_P (IconDetails, ShowTheirInnerLinesInsteadOfAPlainBlob)
{
    StyleSheet sheet;
    const auto& c = GetParam();
    const auto& icon = sheet.icons[(size_t) c.icon];
    const auto bounds = icon.getPath().getBounds();
    constexpr float scale = 4.0f;
    // Sized from the right and bottom edges, not from width and height, so an icon that starts to
    // the right of or below the origin still fits and points keep their own coordinates; 2 pixels
    // are spare.
    juce::Image image (juce::Image::ARGB, (int) std::ceil (bounds.getRight() * scale) + 2,
                       (int) std::ceil (bounds.getBottom() * scale) + 2, true);
    {
        juce::Graphics g (image);
        icon.draw (g, 1.0f, juce::AffineTransform::scale (scale));
    }
    // Scales a point to its pixel: (2.5, 10) reads pixel (10, 40). Outside the image the answer is
    // alpha 0, so a clear point proves something just when it lies within the icon.
    auto alphaAt = [&] (juce::Point<float> p)
    { return image.getPixelAt ((int) (p.x * scale), (int) (p.y * scale)).getAlpha(); };
    // The limits of 40 and 200 out of 255 leave room for soft edges and slightly see-through
    // colours.
    EXPECT_LT (alphaAt (c.clear), 40) << c.name;
    EXPECT_GT (alphaAt (c.painted), 200) << c.name;
}

// The first field becomes the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P (
    Icons, IconDetails,
    testing::Values (DetailCase{ "popOut", StyleSheet::popOutIcon, { 10.0f, 10.0f }, { 2.5f, 10.0f } },
                     DetailCase{ "gridLine", StyleSheet::gridIcon, { 5.0f, 2.5f }, { 2.5f, 2.5f } },
                     DetailCase{ "pianoBlackKey", StyleSheet::pianoIcon, { 8.0f, 3.0f }, { 4.0f, 10.0f } },
                     DetailCase{ "globeMeridian", StyleSheet::globeActiveIcon, { 8.0f, 6.0f }, { 4.0f, 6.0f } },
                     DetailCase{ "zoomInPlus", StyleSheet::zoomInIcon, { 5.0f, 3.0f }, { 2.5f, 2.5f } },
                     DetailCase{ "cameraLens", StyleSheet::cameraIcon, { 25.0f, 15.0f }, { 5.0f, 15.0f } },
                     DetailCase{ "bypassSlash", StyleSheet::bypassIcon, { 10.0f, 10.0f }, { 4.0f, 4.0f } },
                     DetailCase{ "discRing", StyleSheet::discIcon, { 9.0f, 7.0f }, { 9.0f, 4.5f } }),
    [] (const testing::TestParamInfo<DetailCase>& info) { return std::string (info.param.name); });
} // namespace
