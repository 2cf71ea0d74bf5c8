// Renders every registered sheet (or the ones named on the command line) into
// <output folder>/<sheet>.png at its default size and <sheet>@2x.png at twice the scale.
//   parvane_snapshots OUTPUT_FOLDER [SHEET...]

#include "SnapshotSheet.h"

#include "views/ViewRegistration.h"
#include "widgets/StyleSheet.h"

#include <algorithm>
#include <cstdio>

namespace juce
{
// JUCE's Linux message loop step (as the tests use it).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Lets components finish what they defer to the message loop (tree layouts, async updates).
void settle()
{
    for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

int run (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::fprintf (stderr, "usage: parvane_snapshots OUTPUT_FOLDER [SHEET...]\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    if (!folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    // As in the program: one StyleSheet is the default look and feel and sets every text.
    juce::LookAndFeel::setDefaultLookAndFeel (new StyleSheet());

    auto sheets = SnapshotSheet::all();
    std::sort (sheets.begin(), sheets.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
    int written = 0;
    for (const auto& sheet : sheets)
    {
        if (args.size() > 1 && !args.contains (sheet.name))
            continue;
        auto component = sheet.create();
        component->setSize (sheet.width, sheet.height);
        settle();
        for (const float scale : { 1.0f, 2.0f })
        {
            const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, scale);
            const auto file = folder.getChildFile (sheet.name + (scale > 1.0f ? "@2x.png" : ".png"));
            if (!writePng (image, file))
            {
                std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
            ++written;
        }
    }
    if (written == 0)
    {
        std::fprintf (stderr, "no sheet matched\n");
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // JUCE gives a program that declares an application X's error handler that logs instead of
    // stopping: Xvfb has no window manager, so the window hints of a sheet shown on the desktop name
    // atoms that do not exist.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        ViewRegistration::registerAll();
        result = run (args);
        juce::DeletedAtShutdown::deleteAll();
    }
    return result;
}
