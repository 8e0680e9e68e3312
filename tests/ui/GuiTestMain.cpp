#include "ui/EditorSettings.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

namespace
{
    /** JUCE installs a forgiving X error handler only in standalone applications (a plug-in must
        not replace its host's). Xlib's default handler exits the process on any error, such as a
        window-manager atom that does not exist on a bare virtual display; do as the standalone
        application does for the few tests that open real windows. */
    void forgiveXErrors()
    {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
    }
}

// Components need the framework's message manager (and fonts) but no window of their own.
int main (int argc, char** argv)
{
    forgiveXErrors();
    juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);

    // Windows remember their size and folders; a test must neither read the user's (a window
    // last closed at 3840 wide would open so in the next test) nor write them.
    const juce::TemporaryFile settings (".settings");
    EditorSettings::fileOverride() = settings.getFile();
    const int result = RUN_ALL_TESTS();
    EditorSettings::fileOverride() = juce::File();
    return result;
}
