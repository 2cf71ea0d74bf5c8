#pragma once

#include "base/PaletteColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

// The program's look and feel. The whole user interface is coloured from one seed colour: the seed
// becomes a palette of fifteen colours, published under the program's own colour identifiers and
// onto the framework's standard colours; the standard controls are drawn in that palette, the icons
// are drawn in code and every text uses the two embedded Poppins faces.
//
// One StyleSheet is the process's default look and feel (installed through PaletteColours::install), deleted
// at shutdown; a component may own a private one seeded with a colour of its own.
//
// Threads: message thread (JUCE's look-and-feel base is not built safely elsewhere), except
// getSharedTypefaces and getTypefaceForFont (any thread that lays out text).
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    // The program's own colour identifiers; those the signal rooms read come from PaletteColours.
    // Ids 10003, 10004, 10011..10016, 10018, 10019 and 10022 are never assigned.
    enum ColourIds
    {
        panelColourId = PaletteColours::panelColourId,
        raisedColourId = PaletteColours::raisedColourId,
        edgeColourId = 10002,
        accentColourId = PaletteColours::accentColourId,
        foregroundColourId = PaletteColours::foregroundColourId,
        foregroundCopyColourId = 10007,
        accentBlend25ColourId = 10008,
        accentBlend50ColourId = 10009,
        accentBlend75ColourId = 10010,
        raisedDarkColourId = 10017,
        fillColourId = PaletteColours::fillColourId,
        seedColourId = 10021,
        hyperlinkColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        muteColourId = PaletteColours::muteColourId,
        soloColourId = PaletteColours::soloColourId,
        orangeRedColourId = 10030,
        highlightColourId = 10031,
        paleAccentColourId = 10032,
        whiteColourId = 10033,
        insetColourId = 10034
    };

    // Fifteen colours made from one seed (buildPalette says which is which); all transparent black
    // until the first seed.
    static constexpr int paletteSize = 15;
    using Palette = std::array<juce::Colour, paletteSize>;

    // The icons, by their position in `icons`.
    enum IconIds
    {
        powerIcon,
        powerOnIcon,
        boltIcon,
        recordIcon,
        recordActiveIcon,
        bigCircleIcon,
        bigCircleActiveIcon,
        stackIcon,
        playIcon,
        pauseIcon,
        playActiveIcon,
        playDisabledIcon,
        targetIcon,
        stopIcon,
        deleteIcon,
        skipForwardIcon,
        skipBackIcon,
        stopActiveIcon,
        uploadIcon,
        downloadIcon,
        newFolderIcon,
        shareIcon,
        trayRightIcon,
        trayLeftIcon,
        closeIcon,
        cycleIcon,
        cycleNeutralIcon,
        cycleActiveIcon,
        discIcon,
        discNeutralIcon,
        discActiveIcon,
        bypassIcon,
        bypassActiveIcon,
        rampIcon,
        rampActiveIcon,
        invertIcon,
        doubleChevronRightIcon,
        doubleChevronRightActiveIcon,
        doubleChevronLeftIcon,
        doubleChevronLeftActiveIcon,
        popOutIcon,
        listIcon,
        listActiveIcon,
        layoutIcon,
        keysIcon,
        menuIcon,
        copyIcon,
        copyActiveIcon,
        arrowUpIcon,
        arrowRightIcon,
        arrowUpActiveIcon,
        arrowDownIcon,
        arrowDownActiveIcon,
        homeIcon,
        homeActiveIcon,
        globeIcon,
        globeActiveIcon,
        starIcon,
        pianoIcon,
        speakerIcon,
        gridIcon,
        plusIcon,
        smallCrossIcon,
        diagonalArrowIcon,
        folderIcon,
        fileIcon,
        flaskIcon,
        randomFadersIcon,
        lockIcon,
        pinIcon,
        dotIcon,
        triggerIcon,
        horizontalArrowsIcon,
        verticalArrowsIcon,
        noteIcon,
        ringIcon,
        dollarIcon,
        tickIcon,
        searchIcon,
        zoomInIcon,
        cameraIcon,
        cloudIcon,
        packIcon,
        userIcon,
        envelopeIcon,
        fadersIcon,
        noiseIcon,
        sineIcon,
        colourSquareIcon,
        gearIcon,
        linkIcon,
        refreshIcon,
        stepsIcon,
        followerIcon,
        pointsCurveIcon,
        lowPassIcon,
        highPassIcon,
        bandPassIcon,
        notchIcon,
        lowShelfIcon,
        highShelfIcon,
        peakIcon,
        numIcons
    };

    // The two embedded faces, shared by every StyleSheet of the process.
    struct Typefaces
    {
        juce::Typeface::Ptr regular; // Poppins SemiBold
        juce::Typeface::Ptr italic;  // Poppins SemiBold Italic
    };

    // Position-dependent hue drift of neighbouring controls: hue += position / hueShiftDivisor.
    static constexpr int hueShiftDivisor = 15000;

    // Message thread: fetches the shared faces and seeds the palette.
    StyleSheet();
    ~StyleSheet() override;

    // Message thread: rebuilds the palette, the colour identifiers, the icons and the framework
    // colours from the seed (its alpha is ignored). Repaints nothing: the next paint shows it.
    void setSeedColour (juce::Colour seed);

    // Message thread: seeds the palette with the colour the user chose for the program (the colour
    // panel, or the main editor's saved colour) and remembers it as that. An effect whose window
    // shows a palette of its own seeds the look and feel with setSeedColour and leaves it alone, so
    // that the user's colour can be shown again and kept.
    void setUserSeedColour (juce::Colour seed);
    // Message thread: the user's colour, or nothing before one was chosen.
    std::optional<juce::Colour> getUserSeedColour() const { return userSeed; }

    // Any thread: the palette a seed expands into.
    static Palette buildPalette (juce::Colour seed);

    // Message thread: sets the framework's standard colour identifiers from the current palette.
    void applyPaletteToJuceColours();

    // Message thread: the palette of the last seed.
    const Palette& getPalette() const noexcept { return palette; }

    // Any thread: the faces every StyleSheet of the process shares; created when none is alive.
    static std::shared_ptr<Typefaces> getSharedTypefaces();

    // The icons drawn in code, addressed by IconIds. Rebuilt at every seed; users copy them (or take
    // their paths) and scale them to their own bounds.
    std::array<juce::DrawablePath, numIcons> icons;

    // Message thread: the installed default look and feel when it is a StyleSheet, else null.
    static StyleSheet* getDefault();
    // Message thread: a copy of icon index of the default StyleSheet; null without one or for an
    // index outside the set.
    static std::unique_ptr<juce::DrawablePath> copyDefaultIcon (int index);

    // ----- Look and feel -----------------------------------------------------------------------
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void playAlertSound() override;
    int getDefaultScrollbarWidth() override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool isHighlighted,
                               bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool isHighlighted, bool isDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>& border) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    // Message thread: rebuilds every icon's path and colours from the current palette.
    void buildIcons();

    std::shared_ptr<Typefaces> typefaces;
    Palette palette;
    std::optional<juce::Colour> userSeed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
