/*
 * Checks how download links and relative path texts turn into files below a fixed folder, and
 * which of them are refused. The link cases go through urlToLocalFile and localFileForLink and are
 * compared with paths below userRootFolder(). The plain tests call ConfinedPath::resolve directly
 * with a root in the scratch directory, given either one text or a ready list of components. A
 * refusal shows as an empty path, an error text or an invalid result, so each test looks at the
 * form its function returns.
 */
#include "content/ConfinedPath.h"
#include "support/TestEnvironment.h"
#include "base/SharedFolders.h"
#include "content/DownloadLocations.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String service = "https://content.quenmoor.example/api/";

struct MappingCase
{
    const char* link;
    const char* expectedBelowContentRoot; // empty: the link must be refused
};

// The links below are the default service's, so the run's loopback override steps aside here.
class UrlToLocalFileMapping : public ::testing::TestWithParam<MappingCase>
{
protected:
    void SetUp() override { ::unsetenv ("PARVANE_CONTENT_SERVICE_URL"); }
    // The environment belongs to the whole process, so the override has to be set again before
    // tests outside this fixture run.
    void TearDown() override { parvane::test::useClosedContentService(); }
};

TEST_P (UrlToLocalFileMapping, MapsInsideItsFolderOrRefuses)
{
    const auto& c = GetParam();
    const auto mapped = urlToLocalFile (juce::URL (c.link));
    const juce::String expected (c.expectedBelowContentRoot);

    if (expected.isEmpty())
    {
        // Both entry points are checked for a refusal: the text form returns an empty string, the
        // file form carries the reason as an error.
        EXPECT_TRUE (mapped.isEmpty()) << "not refused: " << c.link << " -> " << mapped;
        EXPECT_FALSE (localFileForLink (juce::URL (c.link)).getError().isEmpty());
    }
    else
    {
        EXPECT_EQ (mapped, userRootFolder().getChildFile (expected).getFullPathName()) << c.link;
    }
}

// In the accepted cases "_", "+", "%20" and even the escaped plus "%2B" all end up as a space, the
// number after "Media" becomes 1 (5462 gives "Media/1"), and the token query leaves no trace in
// the name. For presets the two query values give the folder and the file name, with ".fx" added.
INSTANTIATE_TEST_SUITE_P (
    Links, UrlToLocalFileMapping,
    ::testing::Values (
        MappingCase{ "https://cdn.example/API/Media/1/a_b+c%20d.wav", "Downloads/API/Media/1/a b c d.wav" },
        MappingCase{ "https://cdn.example/API/Media/1/a%2Bb.wav", "Downloads/API/Media/1/a b.wav" },
        MappingCase{ "https://cdn.example/API/Media/5462/x.wav", "Downloads/API/Media/1/x.wav" },
        MappingCase{ "https://cdn.example/API/Media/5462/x.wav?token=abc", "Downloads/API/Media/1/x.wav" },
        MappingCase{
            "https://content.quenmoor.example/api/presets/download_preset/?product_name=Drums&preset_name=Dark%20Pad",
            "Presets/Drums/Dark Pad.fx" },
        // Escapes from the download folder.
        MappingCase{ "https://cdn.example/API/../../../x", "" },
        MappingCase{ "https://cdn.example/API/%2E%2E/%2e%2e/x", "" },
        MappingCase{ "https://cdn.example/API/%2F..%2F..%2Fx", "" },
        MappingCase{ "https://cdn.example/API/..%5C..%5Cx", "" }, MappingCase{ "https://cdn.example/API/a%5Cb", "" },
        MappingCase{ "https://cdn.example//etc/passwd", "" }, MappingCase{ "https://cdn.example/%2Fetc%2Fpasswd", "" },
        MappingCase{ "https://cdn.example/C:%5CWindows%5Cx.dll", "" },
        MappingCase{ "https://cdn.example/API/%252E%252E/x", "" }, MappingCase{ "https://cdn.example/API/.../x", "" },
        MappingCase{ "https://cdn.example/API/a%01b", "" }, MappingCase{ "https://cdn.example/API//x", "" },
        // A NUL would cut the decoded name short ("take.wav%00.exe" saved as "take.wav").
        MappingCase{ "https://cdn.example/API/Media/1/take.wav%00.exe", "" },
        MappingCase{ "https://cdn.example/API/%00/x.wav", "" },
        // The same from the preset names.
        MappingCase{ "https://content.quenmoor.example/api/presets/download_preset/?product_name=..&preset_name=x",
                     "" },
        MappingCase{ "https://content.quenmoor.example/api/presets/download_preset/"
                     "?product_name=Drums&preset_name=..%2F..%2Fevil",
                     "" },
        MappingCase{ "https://content.quenmoor.example/api/presets/download_preset/?product_name=%2Fetc&preset_name=x",
                     "" },
        MappingCase{ "https://content.quenmoor.example/api/presets/download_preset/?preset_name=x", "" }));

TEST (ConfinedPath, JoinsPlainComponentsBelowTheRoot)
{
    const auto root = parvane::test::scratchDirectory().getChildFile ("root");
    const auto resolved = ConfinedPath::resolve (root, juce::String ("Packs/Dark Pad/One.fx"));

    ASSERT_TRUE (resolved.isValid()) << resolved.getError();
    EXPECT_EQ (resolved.getFile(), root.getChildFile ("Packs").getChildFile ("Dark Pad").getChildFile ("One.fx"));
    // An empty text means the root itself and is no error, unlike an empty component in a list,
    // which the next test expects to be refused.
    EXPECT_EQ (ConfinedPath::resolve (root, juce::String()).getFile(), root);
}

TEST (ConfinedPath, RefusesAbsoluteAndSeparatorBearingForms)
{
    const auto root = parvane::test::scratchDirectory().getChildFile ("root");

    for (const auto* path :
         { "/etc/passwd", "\\\\server\\share", "a/../../b", "a\\..\\..\\b", "a//b", "C:\\x", "a/%2e%2e/b" })
        EXPECT_FALSE (ConfinedPath::resolve (root, juce::String (path)).isValid()) << path;

    // Components passed as a list are not split again: "a/b" as one element is refused, although
    // slashes separate components in the text form.
    EXPECT_FALSE (ConfinedPath::resolve (root, juce::StringArray{ "a/b" }).isValid());
    EXPECT_FALSE (ConfinedPath::resolve (root, juce::StringArray{ "ok", "" }).isValid());
}
} // namespace
