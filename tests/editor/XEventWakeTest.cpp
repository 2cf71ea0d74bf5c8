#include "editor/XEventWake.h"

#include "support/MessageLoop.h"
#include "support/SpawnedProcess.h"
#include "support/TestPlugins.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(PARVANE_HAVE_DELIVERABLES) && defined(PARVANE_TESTS_HAVE_X11)

    #include <X11/Xatom.h>
    #include <X11/Xlib.h>
    #include <X11/Xutil.h>

namespace
{
// A connection of the test's own to the display the program opens its window on. While it is open
// it keeps the window-manager atoms it interned alive (a bare X server forgets them when its last
// client leaves), as a window manager would.
class DisplayConnection
{
public:
    DisplayConnection()
        : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            pidAtom = XInternAtom (display, "_NET_WM_PID", False);
            XSync (display, False);
        }
    }
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const noexcept { return display != nullptr; }

    // The mapped top-level window of process pid that takes the window manager's close request.
    Window findClosableWindowOf (int pid) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
            if (isMapped (children[i]) && ownerOf (children[i]) == pid && takesCloseRequest (children[i]))
                found = children[i];
        if (children != nullptr)
            XFree (children);
        return found;
    }

    int widthOf (Window w) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes (display, w, &attributes) != 0 ? attributes.width : 0;
    }

    // What a window manager sends when the user closes the window.
    void requestClose (Window w) const
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, w, False, NoEventMask, &event);
        XSync (display, False);
    }

private:
    bool isMapped (Window w) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    int ownerOf (Window w) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        int pid = -1;
        if (XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                                &data) == Success &&
            data != nullptr)
        {
            if (format == 32 && items == 1)
                pid = (int) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
        }
        return pid;
    }

    bool takesCloseRequest (Window w) const
    {
        Atom* atoms = nullptr;
        int count = 0;
        bool takes = false;
        if (XGetWMProtocols (display, w, &atoms, &count) != 0)
        {
            for (int i = 0; i < count; ++i)
                takes = takes || atoms[i] == deleteWindow;
            XFree (atoms);
        }
        return takes;
    }

    Display* display = nullptr;
    Atom protocols = 0, deleteWindow = 0, pidAtom = 0;
};

// The program's window takes a window manager's close request: the program quits cleanly and its
// editor's size is in its settings file. On a quiet display the request used to wait unseen in
// Xlib's queue for ever (XEventWake).
TEST (XEventWake, AWindowManagersCloseRequestQuitsTheProgramAndSavesTheEditorsSize)
{
    DisplayConnection x;
    if (!x.isOpen())
        GTEST_SKIP() << "no display";

    // A home of its own, so that the settings the program writes are this run's.
    const auto home = juce::File::createTempFile ("-standalone-home");
    ASSERT_TRUE (home.createDirectory());
    const juce::String sanitizerOptions (std::getenv ("ASAN_OPTIONS") != nullptr ? std::getenv ("ASAN_OPTIONS") : "");
    const auto outputFile = home.getChildFile ("output.log");
    parvane::test::SpawnedProcess app (
        { parvane::test::parvaneStandaloneFile().getFullPathName() },
        { "HOME=" + home.getFullPathName(), "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName(),
          // Xlib and the audio libraries are unloaded before the sanitiser's exit-time leak check,
          // which cannot then tell their process-lifetime tables from leaks.
          "ASAN_OPTIONS=" + sanitizerOptions + ":detect_leaks=0" },
        outputFile);
    ASSERT_TRUE (app.started());

    Window window = 0;
    parvane::test::runUntil (
        [&]
        {
            window = x.findClosableWindowOf (app.getPid());
            return window != 0 || !app.isRunning();
        },
        120000);
    ASSERT_NE (window, 0u) << outputFile.loadFileAsString().getLastCharacters (4000);
    const int width = x.widthOf (window);

    x.requestClose (window);
    const bool quit = app.waitForExit (60000);
    const auto output = outputFile.loadFileAsString().getLastCharacters (4000);
    ASSERT_TRUE (quit) << "still running after the close request\n" << output;
    EXPECT_EQ (app.getExitCode(), 0) << output;

    // The editor's size went to the program's settings file as it closed.
    const auto files = home.findChildFiles (juce::File::findFiles, true, "Parvane.settings");
    ASSERT_EQ (files.size(), 1) << output;
    juce::MemoryBlock data;
    ASSERT_TRUE (files[0].loadFileAsData (data));
    const auto settings = juce::ValueTree::readFromData (data.getData(), data.getSize());
    EXPECT_EQ (settings.getProperty ("pluginName").toString(), "Parvane");
    // The editor's width, inside the window's frame of a few pixels.
    const int savedWidth = (int) settings.getProperty ("width", 0);
    EXPECT_LE (savedWidth, width);
    EXPECT_GE (savedWidth, width - 20);
    home.deleteRecursively();
}
} // namespace

#endif
