/*
 * Keeps the shared paths, extension lists and ranges in function-local statics, so each is settled
 * on first use and stays fixed for the process. Subfolder functions go through their root
 * function, which settles the root in turn. The mel constants feed the skew, and both conversion
 * functions use the same constants and skew, which keeps them inverse to each other; the frequency
 * range wraps that pair.
 */
#include "base/SharedFolders.h"

#include <cmath>
#include <cstdlib>

namespace
{
const char* const companyFolderName = "Quenmoor Software";
const char* const applicationSupportFolderName = "Application Support";

double hzToMel (double hz)
{
    return 2595.0 * std::log10 (1.0 + hz / 700.0);
}

juce::File defaultCommonRoot()
{
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile (applicationSupportFolderName)
        .getChildFile (companyFolderName);
}

juce::File makeCommonRoot()
{
    // Read once, when the common root is first needed, so changing the variable later in the
    // process has no effect. A relative path falls through to the default.
    if (const char* overridePath = std::getenv ("PARVANE_COMMON_ROOT"))
    {
        const auto path = juce::String::fromUTF8 (overridePath);
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }
    return defaultCommonRoot();
}

juce::File makeUserRoot()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (applicationSupportFolderName)
        .getChildFile (companyFolderName);
}
} // namespace

const juce::File& commonRootFolder()
{
    static const juce::File folder = makeCommonRoot();
    return folder;
}

const juce::File& commonPresetsFolder()
{
    static const juce::File folder = commonRootFolder().getChildFile ("Presets");
    return folder;
}

const juce::File& commonDownloadsFolder()
{
    static const juce::File folder = commonRootFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& userRootFolder()
{
    static const juce::File folder = makeUserRoot();
    return folder;
}

const juce::File& userDownloadsFolder()
{
    static const juce::File folder = userRootFolder().getChildFile ("Downloads");
    return folder;
}

const juce::File& userMediaFolder()
{
    static const juce::File folder = userDownloadsFolder().getChildFile ("API").getChildFile ("Media");
    return folder;
}

const juce::File& userSettingsFolder()
{
    static const juce::File folder = userRootFolder().getChildFile ("Settings");
    return folder;
}

const juce::File& userUpdatesFolder()
{
    static const juce::File folder = userRootFolder().getChildFile ("Updates");
    return folder;
}

const juce::File& userLibraryFolder()
{
    static const juce::File folder = userRootFolder().getChildFile ("Library");
    return folder;
}

const juce::File& userPresetsFolder()
{
    static const juce::File folder = userRootFolder().getChildFile ("Presets");
    return folder;
}

const juce::StringArray& audioFileExtensions()
{
    static const juce::StringArray extensions{ ".wav", ".aif", ".aiff", ".flac", ".mp3" };
    return extensions;
}

const juce::StringArray& imageFileExtensions()
{
    static const juce::StringArray extensions{ ".jpg", ".jpeg", ".png" };
    return extensions;
}

double melMin()
{
    static const double value = hzToMel (20.0);
    return value;
}

double melCentre()
{
    static const double value = hzToMel (800.0);
    return value;
}

double melMax()
{
    static const double value = hzToMel (20000.0);
    return value;
}

// Solves ratio^skew = 0.5, where ratio is how far 800 Hz lies along the mel span: about 827.2 /
// 3785.2 = 0.2185, so skew is log (0.5) / log (0.2185), about 0.456.
float melSkew()
{
    // The differences, their ratio and its logarithm are single precision and only the final
    // quotient is double: this is the exact value stored parameter positions were made with.
    static const float value = []
    {
        const float centreSpan = static_cast<float> (melCentre() - melMin());
        const float fullSpan = static_cast<float> (melMax() - melMin());
        const float logRatio = std::log (centreSpan / fullSpan);
        return static_cast<float> (std::log (0.5) / static_cast<double> (logRatio));
    }();
    return value;
}

float convertSpectrumFullRange_Mel (float, float, float normalised)
{
    // NaN would pass through jlimit, since every comparison with it is false, so it becomes the
    // range start here.
    if (std::isnan (normalised))
        normalised = 0.0f;

    float proportion = juce::jlimit (0.0f, 1.0f, normalised);
    const float skew = melSkew();
    // Undoes the skew: 0.5 becomes 0.5^(1 / 0.456), about 0.2185, which lands on mel 858.9 and so
    // on 800 Hz.
    if (skew != 1.0f)
        proportion = std::pow (proportion, 1.0f / skew);

    const double mel = (melMax() - melMin()) * proportion + melMin();
    return static_cast<float> ((std::pow (10.0, mel / 2595.0) - 1.0) * 700.0);
}

float convertSpectrumNormalized_Mel (float, float, float hz)
{
    const double ratio = static_cast<double> (hz) / 700.0 + 1.0;
    // At or below -700 Hz there is no mel value (log10 of a non-positive number); NaN lands here too.
    if (!(ratio > 0.0))
        return 0.0f;

    const auto distance = static_cast<float> ((2595.0 * std::log10 (ratio) - melMin()) / (melMax() - melMin()));
    // Below 20 Hz the distance is negative, so the clamp has to come before the power, which gives
    // NaN for a negative base with a fractional exponent.
    const float proportion = juce::jlimit (0.0f, 1.0f, distance);
    const float skew = melSkew();
    return skew != 1.0f ? std::pow (proportion, skew) : proportion;
}

float buttonSnap (float, float, float value)
{
    // NaN fails the comparison and so snaps to 0.
    return value >= 0.5f ? 1.0f : 0.0f;
}

const juce::NormalisableRange<float>& melSpectrumRange()
{
    // These ends must agree with melMin and melMax: the conversions ignore them, so changing them
    // here alone would not move the mapping.
    static const juce::NormalisableRange<float> range (20.0f, 20000.0f, convertSpectrumFullRange_Mel,
                                                       convertSpectrumNormalized_Mel);
    return range;
}

const juce::NormalisableRange<float>& buttonRange()
{
    // Null conversions leave JUCE's linear mapping in place; only the snapping is custom.
    static const juce::NormalisableRange<float> range (0.0f, 1.0f, nullptr, nullptr, buttonSnap);
    return range;
}
